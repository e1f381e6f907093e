/* fma_exact.h: x*y + z with one rounding (to nearest, ties to even), for
 * fma and fmaf. The product of two significands (at most 106 bits) and the
 * addend are held exactly in 128-bit integers; only bits far below the
 * rounding position are folded into a sticky bit. */
#ifndef VORN_LIBM_FMA_EXACT_H
#define VORN_LIBM_FMA_EXACT_H

#include <stdint.h>

typedef unsigned __int128 fma_u128;

/* A result format: significand bits (with the leading one), the smallest
 * normal exponent and the largest exponent. */
struct fma_format {
    int precision;
    int emin;
    int emax;
};

static const struct fma_format fma_binary64 = {53, -1022, 1023};
static const struct fma_format fma_binary32 = {24, -126, 127};

/* A finite nonzero double as significand * 2^exponent. */
static inline void fma_split(double x, uint64_t* significand, int* exponent, int* negative) {
    uint64_t bits;
    __builtin_memcpy(&bits, &x, sizeof bits);
    *negative = (int)(bits >> 63);
    int field = (int)((bits >> 52) & 0x7ff);
    uint64_t fraction = bits & ((UINT64_C(1) << 52) - 1);
    if (field == 0) {
        *significand = fraction;
        *exponent = -1074;
    } else {
        *significand = fraction | (UINT64_C(1) << 52);
        *exponent = field - 1075;
    }
}

static inline int fma_top_bit(fma_u128 v) {
    uint64_t high = (uint64_t)(v >> 64);
    return high ? 127 - __builtin_clzll(high) : 63 - __builtin_clzll((uint64_t)v);
}

/* v * 2^e, shifted so that its top bit is bit 125 (room for a carry). */
static inline fma_u128 fma_normalize(fma_u128 v, int* e) {
    int shift = 125 - fma_top_bit(v);
    *e -= shift;
    return v << shift;
}

/* v >> d, with every bit shifted out folded into the lowest bit. */
static inline fma_u128 fma_shift_sticky(fma_u128 v, int d) {
    if (d >= 128)
        return v != 0;
    if (d == 0)
        return v;
    fma_u128 lost = v & (((fma_u128)1 << d) - 1);
    return (v >> d) | (lost != 0);
}

/* The bits of round(x*y + z) in format f (a binary64 pattern, or a binary32
 * one in the low 32 bits), for finite nonzero x, y, z. */
static inline uint64_t fma_exact(double x, double y, double z, struct fma_format f) {
    uint64_t mx, my, mz;
    int ex, ey, ez, sx, sy, sz;
    fma_split(x, &mx, &ex, &sx);
    fma_split(y, &my, &ey, &sy);
    fma_split(z, &mz, &ez, &sz);
    int sp = sx ^ sy;
    int ep = ex + ey;
    fma_u128 p = fma_normalize((fma_u128)mx * my, &ep);
    fma_u128 q = fma_normalize(mz, &ez);

    /* Align on the larger exponent; the smaller operand's low bits matter
     * only as a sticky bit, far below where a cancellation could reach. */
    int negative;
    int e;
    fma_u128 m;
    if (ep < ez || (ep == ez && p < q)) {
        fma_u128 t = p;
        p = q;
        q = t;
        int ts = sp;
        sp = sz;
        sz = ts;
        int te = ep;
        ep = ez;
        ez = te;
    }
    q = fma_shift_sticky(q, ep - ez);
    m = sp == sz ? p + q : p - q;
    negative = sp;
    e = ep;
    uint64_t sign_bit = (uint64_t)negative << (f.precision == 53 ? 63 : 31);
    if (m == 0)
        return 0; /* an exact cancellation is +0 when rounding to nearest */

    /* The value is m * 2^e, with its top bit of weight 2^top. */
    int top = fma_top_bit(m) + e;
    int lsb = top - (f.precision - 1); /* weight of the last kept bit */
    int min_lsb = f.emin - (f.precision - 1);
    if (lsb < min_lsb)
        lsb = min_lsb;
    int shift = lsb - e;
    uint64_t kept;
    if (shift <= 0) {
        kept = (uint64_t)(m << -shift);
    } else if (shift >= 128) {
        kept = 0; /* m < 2^127: below half of the smallest subnormal */
    } else {
        fma_u128 rest = m & (((fma_u128)1 << shift) - 1);
        fma_u128 half = (fma_u128)1 << (shift - 1);
        kept = (uint64_t)(m >> shift);
        if (rest > half || (rest == half && (kept & 1)))
            kept++;
    }
    uint64_t implicit = UINT64_C(1) << (f.precision - 1);
    if (kept >= implicit << 1) { /* rounding carried into a new bit */
        kept >>= 1;
        lsb++;
    }
    int exponent_bits = f.precision == 53 ? 11 : 8;
    uint64_t inf = ((UINT64_C(1) << exponent_bits) - 1) << (f.precision - 1);
    if (kept < implicit) /* subnormal or zero: the field stays 0 */
        return sign_bit | kept;
    int top_exponent = lsb + (f.precision - 1);
    if (top_exponent > f.emax)
        return sign_bit | inf;
    uint64_t field = (uint64_t)(top_exponent - f.emin + 1);
    return sign_bit | (field << (f.precision - 1)) | (kept - implicit);
}

#endif
