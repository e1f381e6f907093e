/* Unsigned integers of any size for the exact floating-point conversions
 * (bignum.h). Plain schoolbook arithmetic: the operands are at most a few
 * thousand bytes, and the common conversions use two or three limbs. */
#include "bignum.h"

#include <string.h>

/* Restores the rule that the top limb is non-zero, which vorn_big_cmp needs to judge by length
   first and vorn_big_bits needs for its clz. */
static void trim(struct vorn_big* b) {
    while (b->n > 0 && b->d[b->n - 1] == 0) {
        --b->n;
    }
}

void vorn_big_set(struct vorn_big* b, uint64_t v) {
    b->d[0] = (uint32_t)v;
    b->d[1] = (uint32_t)(v >> 32);
    b->n = 2;
    trim(b);
}

void vorn_big_mul_add(struct vorn_big* b, uint32_t m, uint32_t add) {
    uint64_t carry = add;
    for (size_t i = 0; i < b->n; ++i) {
        /* Cannot overflow 64 bits: (2^32-1)^2 plus a carry below 2^32 stays under 2^64. With b at
           0 the loop is skipped and add alone becomes the value. */
        carry += (uint64_t)b->d[i] * m;
        b->d[i] = (uint32_t)carry;
        carry >>= 32;
    }
    if (carry != 0) {
        b->d[b->n++] = (uint32_t)carry;
    }
}

/* 5^13 is the largest power of five that fits a limb, so larger exponents go in steps of 13: k =
   30 is 13 + 13 + 4. */
static const uint32_t pow5[14] = {1,     5,      25,      125,     625,      3125,      15625,
                                  78125, 390625, 1953125, 9765625, 48828125, 244140625, 1220703125};

void vorn_big_mul_pow5(struct vorn_big* b, unsigned k) {
    for (; k >= 13; k -= 13) {
        vorn_big_mul_add(b, pow5[13], 0);
    }
    vorn_big_mul_add(b, pow5[k], 0);
}

int vorn_big_div_pow5(struct vorn_big* b, unsigned k) {
    int rest = 0;
    for (; k >= 13; k -= 13) {
        /* Any non-zero remainder along the way means the whole division was inexact. */
        rest |= vorn_big_div_small(b, pow5[13]) != 0;
    }
    return rest | (vorn_big_div_small(b, pow5[k]) != 0);
}

void vorn_big_shl(struct vorn_big* b, unsigned k) {
    if (b->n == 0) {
        return;
    }
    const size_t limbs = k / 32;
    const unsigned bits = k % 32;
    /* This extra limb catches the bits shifted out of the top one; trim drops it if it stays zero. */
    b->d[b->n] = 0;
    /* Runs from the top down because the result overlaps its source at higher indexes. */
    for (size_t i = b->n + 1; i-- > 0;) {
        const uint32_t low = i > 0 && bits != 0 ? b->d[i - 1] >> (32 - bits) : 0;
        b->d[i + limbs] = (b->d[i] << bits) | low;
    }
    memset(b->d, 0, limbs * sizeof b->d[0]);
    b->n += limbs + 1;
    trim(b);
}

/* Shifting 11 (binary 1011) right by 2 leaves 2 and drops 11: half and rest are both set, so
   LOST_ABOVE_HALF. */
enum vorn_lost vorn_big_shr(struct vorn_big* b, unsigned k) {
    if (k == 0) {
        return LOST_NONE;
    }
    /* The dropped bits: the highest of them, then whether any other is set. */
    const size_t top = (k - 1) / 32;
    const uint32_t half_bit = (uint32_t)1 << ((k - 1) % 32);
    int half = 0;
    int rest = 0;
    for (size_t i = 0; i <= top && i < b->n; ++i) {
        uint32_t v = b->d[i];
        if (i == top) {
            half = (v & half_bit) != 0;
            v &= half_bit - 1;
        }
        rest |= v != 0;
    }
    const size_t limbs = k / 32;
    const unsigned bits = k % 32;
    if (limbs >= b->n) {
        b->n = 0;
    } else {
        for (size_t i = 0; i + limbs < b->n; ++i) {
            /* Joining two limbs in 64 bits keeps the shift valid when bits is 0. */
            const uint64_t pair =
                b->d[i + limbs] | (i + limbs + 1 < b->n ? (uint64_t)b->d[i + limbs + 1] << 32 : 0);
            b->d[i] = (uint32_t)(pair >> bits);
        }
        b->n -= limbs;
        trim(b);
    }
    return half ? (rest ? LOST_ABOVE_HALF : LOST_HALF) : (rest ? LOST_BELOW_HALF : LOST_NONE);
}

uint32_t vorn_big_div_small(struct vorn_big* b, uint32_t d) {
    uint64_t rem = 0;
    for (size_t i = b->n; i-- > 0;) {
        /* rem is below d here, so each quotient digit fits in 32 bits; d must not be 0. */
        rem = rem << 32 | b->d[i];
        b->d[i] = (uint32_t)(rem / d);
        rem %= d;
    }
    trim(b);
    return (uint32_t)rem;
}

size_t vorn_big_bits(const struct vorn_big* b) {
    if (b->n == 0) {
        return 0;
    }
    return b->n * 32 - (size_t)__builtin_clz(b->d[b->n - 1]);
}

int vorn_big_cmp(const struct vorn_big* a, const struct vorn_big* b) {
    if (a->n != b->n) {
        return a->n < b->n ? -1 : 1;
    }
    for (size_t i = a->n; i-- > 0;) {
        if (a->d[i] != b->d[i]) {
            return a->d[i] < b->d[i] ? -1 : 1;
        }
    }
    return 0;
}

void vorn_big_sub(struct vorn_big* a, const struct vorn_big* b) {
    uint64_t borrow = 0;
    for (size_t i = 0; i < a->n; ++i) {
        const uint64_t v = (uint64_t)a->d[i] - (i < b->n ? b->d[i] : 0) - borrow;
        a->d[i] = (uint32_t)v;
        /* A negative difference wraps modulo 2^64, which sets bit 32; a >= b leaves no borrow at
           the end. */
        borrow = (v >> 32) & 1;
    }
    trim(a);
}
