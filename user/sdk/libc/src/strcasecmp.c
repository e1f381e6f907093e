/* Comparing strings without regard to case ("C" locale: only A-Z and a-z
 * differ in case); bytes compare as unsigned char, after lowering. */
#include <strings.h>

static int lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

int strcasecmp(const char* a, const char* b) {
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    while (*x != 0 && lower(*x) == lower(*y)) {
        ++x;
        ++y;
    }
    return lower(*x) - lower(*y);
}

int strncasecmp(const char* a, const char* b, size_t n) {
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    for (; n > 0; --n, ++x, ++y) {
        if (lower(*x) != lower(*y) || *x == 0) {
            return lower(*x) - lower(*y);
        }
    }
    return 0;
}
