/* Comparing strings: bytes compare as unsigned char. */
#include <string.h>

/* Both functions return the difference of the first unequal bytes, so "a" against "c" gives -2;
   callers may rely on the sign. */
int strcmp(const char* a, const char* b) {
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    while (*x != 0 && *x == *y) {
        ++x;
        ++y;
    }
    return (int)*x - (int)*y;
}

int strncmp(const char* a, const char* b, size_t n) {
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    for (; n > 0; --n, ++x, ++y) {
        /* Stopping at a shared NUL keeps the loop from reading past the terminators. */
        if (*x != *y || *x == 0) {
            return (int)*x - (int)*y;
        }
    }
    return 0;
}
