/* modf.c: x's integer and fractional parts, both with x's sign (newlib's
 * gives a zero fraction for a NaN). */
#include <math.h>

double modf(double x, double* ipart) {
    if (isnan(x)) {
        *ipart = x;
        return x + x;
    }
    if (isinf(x)) {
        *ipart = x;
        return __builtin_copysign(0, x);
    }
    double i = trunc(x);
    *ipart = i;
    /* x - i is exact; the copy keeps x's sign on an integral x's +-0. */
    return __builtin_copysign(x - i, x);
}
