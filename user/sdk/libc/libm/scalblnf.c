/* scalblnf.c: x * 2^n for a long n, through scalbnf (newlib's scalblnf adds n to
 * the exponent in 32 bits, so a subnormal x times 2^INT_MIN overflows). */
#include <math.h>

float scalblnf(float x, long n) {
    /* Past +-65536 every result is already 0 or inf. */
    if (n > 65536)
        n = 65536;
    if (n < -65536)
        n = -65536;
    return scalbnf(x, (int)n);
}
