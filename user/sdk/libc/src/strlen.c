/* Lengths of strings (strlen itself is strlen_sse2.c's). */
#include <string.h>

size_t vorn_strlen(const char* s);

size_t strnlen(const char* s, size_t max) {
    size_t n = 0;
    while (n < max && s[n] != 0) {
        ++n;
    }
    return n;
}

/* vorn.h's name, kept for programs written before the C library. */
size_t vorn_strlen(const char* s) { return strlen(s); }
