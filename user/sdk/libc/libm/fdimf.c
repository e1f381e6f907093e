/* fdimf.c: the positive difference x - y, or +0 (newlib's gives +inf for any
 * infinite x, fdim(-inf, 0) included). */
#include <math.h>

float fdimf(float x, float y) {
    if (isnan(x) || isnan(y))
        return x + y;
    return x > y ? x - y : 0;
}
