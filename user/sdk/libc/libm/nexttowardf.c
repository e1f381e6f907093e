/* nexttowardf.c: the next float after x toward the long double y. */
#include <math.h>

float nexttowardf(float x, long double y) {
    if (isnan(x) || isnan(y))
        return (float)(x + y);
    if (x == y)
        return (float)y;
    return nextafterf(x, y > x ? INFINITY : -INFINITY);
}
