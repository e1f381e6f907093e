/* Comparing strings: bytes compare as unsigned char (strcmp itself is
 * strcmp_sse2.c's). */
#include <string.h>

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
