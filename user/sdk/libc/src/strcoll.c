/* Collation in the only locale there is, "C": byte order. */
#include <string.h>

int strcoll(const char* a, const char* b) { return strcmp(a, b); }

/* Copies src whole when it fits in n bytes with its NUL; returns its length
 * either way (the size a caller needs, less one). */
size_t strxfrm(char* dst, const char* src, size_t n) {
    const size_t len = strlen(src);
    if (len < n) {
        memcpy(dst, src, len + 1);
    }
    return len;
}
