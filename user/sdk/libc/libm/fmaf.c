/* fmaf.c: x*y + z rounded once to float (newlib's own fmaf rounds twice). */
#include <math.h>

#include "fma_exact.h"

float fmaf(float x, float y, float z) {
    /* As in fma.c: the cases plain arithmetic gets exactly right. */
    if (!isfinite(x) || !isfinite(y) || x == 0 || y == 0)
        return x * y + z;
    if (!isfinite(z))
        return z;
    if (z == 0)
        return x * y;
    uint32_t bits = (uint32_t)fma_exact(x, y, z, fma_binary32);
    float result;
    __builtin_memcpy(&result, &bits, sizeof result);
    return result;
}
