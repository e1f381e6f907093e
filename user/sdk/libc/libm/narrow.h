/* narrow.h: a float function as its double form rounded to float, for the
 * few whose newlib float code is measured well beyond 1 ulp (tanf's
 * reduction of large arguments, erfcf's tail, cbrtf, and lgammaf/tgammaf,
 * whose cores underflow below 2^-64): the double result is within a few
 * double ulps, so one rounding to float is within 1 float ulp. A result
 * that overflows or underflows only in float is a range error. */
#ifndef VORN_LIBM_NARROW_H
#define VORN_LIBM_NARROW_H

#include <errno.h>
#include <math.h>

static inline float vorn_narrow(double r) {
    float f = (float)r;
    if ((isinf(f) && !isinf(r)) || (f == 0 && r != 0))
        errno = ERANGE;
    return f;
}

#endif
