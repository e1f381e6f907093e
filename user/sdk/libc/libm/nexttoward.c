/* nexttoward.c: the next double after x toward the long double y. */
#include <math.h>

double nexttoward(double x, long double y) {
    if (isnan(x) || isnan(y))
        return (double)(x + y);
    if (x == y)
        return (double)y;
    return nextafter(x, y > x ? INFINITY : -INFINITY);
}
