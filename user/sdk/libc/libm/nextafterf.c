/* nextafterf.c: the next float after x toward y, and y when they are equal (newlib's
 * gives x, which differs for -0 and +0). */
#include <errno.h>
#include <math.h>
#include <stdint.h>

float nextafterf(float x, float y) {
    if (isnan(x) || isnan(y))
        return x + y;
    if (x == y)
        return y;
    float next;
    if (x == 0) {
        next = __builtin_copysign(__FLT_DENORM_MIN__, y);
    } else {
        uint32_t bits;
        __builtin_memcpy(&bits, &x, sizeof bits);
        /* Away from zero when y is farther out on x's side, else toward. */
        if ((y > x) == (x > 0))
            bits++;
        else
            bits--;
        __builtin_memcpy(&next, &bits, sizeof next);
    }
    if (isinf(next) || !isnormal(next))
        errno = ERANGE; /* an overflow, or a subnormal or zero result */
    return next;
}
