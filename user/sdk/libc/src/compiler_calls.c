/* The functions a compiler calls in hosted code where the source spells
 * something else: clang turns memcmp(...) == 0 into bcmp, gcc a strcpy
 * whose end is used next into stpcpy, and a copy followed by its end into
 * mempcpy. */
#include <string.h>
#include <strings.h>

int bcmp(const void* a, const void* b, size_t n) { return memcmp(a, b, n); }

char* stpcpy(char* dst, const char* src) {
    const size_t n = strlen(src);
    memcpy(dst, src, n + 1);
    return dst + n;
}

void* mempcpy(void* dst, const void* src, size_t n) {
    memcpy(dst, src, n);
    return (char*)dst + n;
}
