/* llround.c: x rounded half away from zero, as a long long (newlib's loses
 * bits of the low word for |x| >= 2^52). */
#include <limits.h>
#include <math.h>

long long llround(double x) {
    double r = round(x);
    /* Out of range or NaN: the value x86's conversion gives, as glibc. */
    if (!(fabs(r) < 0x1p63))
        return LLONG_MIN;
    return (long long)r;
}
