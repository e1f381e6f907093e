/* fma.c: x*y + z rounded once (newlib's own fma rounds twice). */
#include <math.h>

#include "fma_exact.h"

double fma(double x, double y, double z) {
    /* Infinities, NaNs and zero factors come out of plain arithmetic
     * exactly; an infinite addend wins over any finite product, which the
     * plain product could overflow; a zero addend leaves the product's
     * one rounding (and its sign, when it underflows). */
    if (!isfinite(x) || !isfinite(y) || x == 0 || y == 0)
        return x * y + z;
    if (!isfinite(z))
        return z;
    if (z == 0)
        return x * y;
    uint64_t bits = fma_exact(x, y, z, fma_binary64);
    double result;
    __builtin_memcpy(&result, &bits, sizeof result);
    return result;
}
