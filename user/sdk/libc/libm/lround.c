/* lround.c: x rounded half away from zero, as a long (newlib's loses bits
 * of the low word for |x| >= 2^52). */
#include <limits.h>
#include <math.h>

long lround(double x) {
    double r = round(x);
    /* Out of range or NaN: the value x86's conversion gives, as glibc. */
    if (!(fabs(r) < 0x1p63))
        return LONG_MIN;
    return (long)r;
}
