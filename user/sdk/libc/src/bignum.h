/* bignum.h: the unsigned integers of any size that exact conversions between
 * binary floating point and decimal text need (printf's %f %e %g and strtod):
 * 32-bit limbs, least significant first, enough for the widest long double
 * operands those conversions meet. */
#ifndef VORN_BIGNUM_H
#define VORN_BIGNUM_H

#include <stddef.h>
#include <stdint.h>

#include "libc_internal.h"

#define VORN_BIG_LIMBS 1700

struct vorn_big {
    size_t n; /* limbs in use; the top one is non-zero (0 for the value 0) */
    uint32_t d[VORN_BIG_LIMBS];
};

/* What a right shift or a division dropped, relative to half a unit of the
 * result: nothing, less than half, exactly half, more than half. */
enum vorn_lost { LOST_NONE, LOST_BELOW_HALF, LOST_HALF, LOST_ABOVE_HALF };

VORN_HIDDEN void vorn_big_set(struct vorn_big* b, uint64_t v);
/* b = b * m + add. */
VORN_HIDDEN void vorn_big_mul_add(struct vorn_big* b, uint32_t m, uint32_t add);
VORN_HIDDEN void vorn_big_mul_pow5(struct vorn_big* b, unsigned k);
/* b = b / 5^k, answering whether a remainder was dropped. */
VORN_HIDDEN int vorn_big_div_pow5(struct vorn_big* b, unsigned k);
VORN_HIDDEN void vorn_big_shl(struct vorn_big* b, unsigned k);
VORN_HIDDEN enum vorn_lost vorn_big_shr(struct vorn_big* b, unsigned k);
/* b = b / d, answering the remainder. */
VORN_HIDDEN uint32_t vorn_big_div_small(struct vorn_big* b, uint32_t d);
VORN_HIDDEN size_t vorn_big_bits(const struct vorn_big* b);
VORN_HIDDEN int vorn_big_cmp(const struct vorn_big* a, const struct vorn_big* b);
/* a = a - b, for a >= b. */
VORN_HIDDEN void vorn_big_sub(struct vorn_big* a, const struct vorn_big* b);

#endif
