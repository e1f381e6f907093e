/* lgamma.c: log|gamma(x)|, its sign in signgam. */
#include <errno.h>
#include <math.h>

#include "gamma.h"

double lgamma(double x) {
    double y = __ieee754_lgamma_r(x, &signgam);
    if (isinf(y) && isfinite(x))
        errno = ERANGE; /* a pole (0 or a negative integer) or an overflow */
    return y;
}
