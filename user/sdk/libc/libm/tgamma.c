/* tgamma.c: gamma(x), from newlib's exp(lgamma(x)) core. */
#include <errno.h>
#include <math.h>

#include "gamma.h"

double tgamma(double x) {
    if (isnan(x))
        return x + x;
    if (x == 0) { /* a pole: +-inf by the sign of the zero */
        errno = ERANGE;
        return 1 / x;
    }
    if (x < 0 && (isinf(x) || floor(x) == x)) { /* a negative integer, or -inf */
        errno = EDOM;
        return (double)NAN;
    }
    int sign;
    double y = __ieee754_gamma_r(x, &sign);
    if (sign < 0)
        y = -y;
    if (isinf(y) || y == 0)
        errno = ERANGE; /* an overflow or an underflow */
    return y;
}
