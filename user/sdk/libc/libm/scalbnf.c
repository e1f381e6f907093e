/* scalbnf.c: x * 2^n in float, rounded once. newlib's sends results just
 * below half the smallest subnormal's double (in [2^-150, 2^-149)) to zero;
 * here the product is exact in double and rounds once to float. */
#include <math.h>
#include <stdint.h>

float scalbnf(float x, int n) {
    /* Past +-300 every float result is already 0 or inf, and every product
     * below stays exact in double. */
    if (n > 300)
        n = 300;
    if (n < -300)
        n = -300;
    uint64_t bits = (uint64_t)(n + 1023) << 52;
    double scale;
    __builtin_memcpy(&scale, &bits, sizeof scale);
    return (float)((double)x * scale);
}
