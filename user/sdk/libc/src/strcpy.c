/* Copying and appending strings. */
#include <string.h>

char* strcpy(char* dst, const char* src) {
    char* d = dst;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

/* Copies at most n bytes and fills the rest of the n with NULs; the result
 * is not terminated when src has n bytes or more. */
char* strncpy(char* dst, const char* src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i] != 0; ++i) {
        dst[i] = src[i];
    }
    if (i < n) {
        memset(dst + i, 0, n - i);
    }
    return dst;
}

char* strcat(char* dst, const char* src) {
    strcpy(dst + strlen(dst), src);
    return dst;
}

/* Appends at most n bytes of src, always followed by a NUL. */
char* strncat(char* dst, const char* src, size_t n) {
    char* d = dst + strlen(dst);
    size_t i = 0;
    for (; i < n && src[i] != 0; ++i) {
        d[i] = src[i];
    }
    d[i] = 0;
    return dst;
}
