/* strtod, strtof, strtold and atof: decimal and hexadecimal floating-point
 * text to the nearest value, ties to even, for every input. A short decimal
 * whose digits and power of ten are exact doubles is one division; every
 * other is exact big-integer arithmetic (bignum.h) over its digits: the
 * quotient of the digits and the power of ten to as many bits as the format
 * has, plus one to round with. scanf's floating-point conversions use the
 * same parser (vorn_parse_float). */
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "bignum.h"
#include "libc_internal.h"

/* A binary format: the bits of its mantissa (with the integer bit), the
 * exponent of its smallest subnormal's bit, the largest exponent of a
 * finite value's top bit, and bounds of the decimal exponent beyond which
 * every value overflows (above) or rounds to zero (at or below). */
struct format {
    int mant_bits;
    int lsb_min;
    int msb_max;
    int dec_max;
    int dec_min;
};

static const struct format formats[] = {
    [VORN_FLOAT] = {24, -149, 127, 39, -46},
    [VORN_DOUBLE] = {53, -1074, 1023, 309, -324},
    [VORN_LONG_DOUBLE] = {64, -16445, 16383, 4933, -4951},
};

/* Significant digits kept of a decimal: more than any number halfway
 * between two long doubles has, so the rest only tells whether the value
 * is a little more than the kept digits. */
#define KEPT_DIGITS 11600

/* A finite result: mantissa * 2^lsb, or inf for overflow. */
struct result {
    uint64_t mantissa;
    int lsb;
    int overflow;
};

static void pack(enum vorn_float_kind kind, int negative, const struct result* r, void* out) {
    if (kind == VORN_LONG_DOUBLE) {
        unsigned char raw[16] = {0};
        uint64_t m = r->mantissa;
        unsigned field = m >> 63 ? (unsigned)(r->lsb + 16446) : 0;
        if (r->overflow) {
            m = (uint64_t)1 << 63;
            field = 0x7fff;
        }
        field |= (unsigned)negative << 15;
        memcpy(raw, &m, 8);
        raw[8] = (unsigned char)field;
        raw[9] = (unsigned char)(field >> 8);
        memcpy(out, raw, sizeof raw);
        return;
    }
    const struct format* f = &formats[kind];
    const int frac = f->mant_bits - 1;
    const int width = kind == VORN_FLOAT ? 32 : 64;
    uint64_t bits = r->overflow ? (uint64_t)(2 * f->msb_max + 1) << frac
                                : ((uint64_t)(r->lsb - f->lsb_min) << frac) + r->mantissa;
    bits |= (uint64_t)negative << (width - 1);
    if (kind == VORN_FLOAT) {
        const uint32_t b32 = (uint32_t)bits;
        memcpy(out, &b32, sizeof b32);
    } else {
        memcpy(out, &bits, sizeof bits);
    }
}

/* Rounds a / b * 2^e2 (a > 0), a little more when sticky, to the format.
 * Answers true when the result is out of range (ERANGE): it overflowed, or
 * it was inexact and below the smallest normal value before rounding. */
static int round_quotient(struct vorn_big* a, struct vorn_big* b, long e2, int sticky,
                          const struct format* f, struct result* r) {
    const int m = f->mant_bits;
    /* The top bit's exponent is this or one more. */
    const long msb = (long)vorn_big_bits(a) - (long)vorn_big_bits(b) + e2 - 1;
    long lsb = msb - (m - 1);
    if (lsb < f->lsb_min) {
        lsb = f->lsb_min;
    }
    /* q = floor(a / b * 2^(e2 - lsb + 1)): m or m + 1 bits and a round bit. */
    const long t = e2 - lsb + 1;
    if (t >= 0) {
        vorn_big_shl(a, (unsigned)t);
    } else {
        vorn_big_shl(b, (unsigned)-t);
    }
    /* q has m + 1 bits, or m + 2 when the estimate was one low ("over"):
     * its top m bits are the mantissa, the next the half bit, any other
     * goes to sticky. Bit by bit, largest first. */
    const int steps = m + 2;
    vorn_big_shl(b, (unsigned)(steps - 1));
    uint64_t q = 0;
    int over = 0;
    int half = 0;
    for (int i = 0; i < steps; ++i) {
        int bit = 0;
        if (vorn_big_cmp(a, b) >= 0) {
            vorn_big_sub(a, b);
            bit = 1;
        }
        vorn_big_shl(a, 1);
        over |= i == 0 && bit;
        const int half_at = over ? m : m + 1;
        if (i < half_at) {
            q = q << 1 | (uint64_t)bit;
        } else if (i == half_at) {
            half = bit;
        } else {
            sticky |= bit;
        }
    }
    sticky |= a->n != 0;
    lsb += over;
    const int tiny = q < (uint64_t)1 << (m - 1);
    if (half && (sticky || (q & 1))) {
        ++q;
        if (m == 64 ? q == 0 : q >> m != 0) {
            q = (uint64_t)1 << (m - 1);
            ++lsb;
        }
    }
    r->mantissa = q;
    r->lsb = (int)lsb;
    r->overflow = lsb + m - 1 > f->msb_max;
    return r->overflow || (tiny && (half || sticky));
}

static int lower(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

static int is_alnum(char c) {
    const int l = lower(c);
    return (c >= '0' && c <= '9') || (l >= 'a' && l <= 'z') || c == '_';
}

static int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = (char)lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

/* Whether s (max bytes) starts with the lower-case word, in any case. */
static int starts_with(const char* s, size_t max, const char* word) {
    const size_t n = strlen(word);
    if (n > max) {
        return 0;
    }
    for (size_t i = 0; i < n; ++i) {
        if (lower(s[i]) != word[i]) {
            return 0;
        }
    }
    return 1;
}

/* A decimal exponent after e/E or p/P: its length (0: none there). */
static size_t read_exponent(const char* s, size_t max, long* exponent) {
    size_t i = 1;
    int negative = 0;
    if (i < max && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i >= max || s[i] < '0' || s[i] > '9') {
        return 0;
    }
    long v = 0;
    for (; i < max && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (v < 100000000) {
            v = v * 10 + (s[i] - '0');
        }
    }
    *exponent = negative ? -v : v;
    return i;
}

/* nan's payload "(chars)": the chars read as strtoull reads them (base
 * prefixes too), kept when they are all a number. */
static size_t read_payload(const char* s, size_t max, uint64_t* payload, int* erange) {
    size_t i = 1;
    while (i < max && is_alnum(s[i])) {
        ++i;
    }
    if (max == 0 || s[0] != '(' || i >= max || s[i] != ')') {
        return 0;
    }
    size_t j = 1;
    unsigned base = 10;
    if (s[j] == '0') {
        base = 8;
        if (j + 2 < i && lower(s[j + 1]) == 'x' && hex_value(s[j + 2]) >= 0) {
            base = 16;
            j += 2;
        }
    }
    uint64_t v = 0;
    int over = 0;
    for (; j < i; ++j) {
        const int d = hex_value(s[j]);
        if (d < 0 || (unsigned)d >= base) {
            return i + 1; /* not a number: no payload */
        }
        if (v > (UINT64_MAX - (unsigned)d) / base) {
            over = 1;
        }
        v = v * base + (unsigned)d;
    }
    *payload = over ? UINT64_MAX : v;
    *erange |= over;
    return i + 1;
}

static size_t special(const char* s, size_t max, enum vorn_float_kind kind, int negative, void* out,
                      int* erange) {
    struct result r = {0, 0, 1};
    if (starts_with(s, max, "inf")) {
        pack(kind, negative, &r, out);
        return starts_with(s, max, "infinity") ? 8 : 3;
    }
    if (!starts_with(s, max, "nan")) {
        return 0;
    }
    uint64_t payload = 0;
    const size_t n = 3 + read_payload(s + 3, max - 3, &payload, erange);
    /* A quiet NaN: the top fraction bit and the payload below it. */
    const int frac = kind == VORN_LONG_DOUBLE ? 63 : formats[kind].mant_bits - 1;
    uint64_t quiet = (uint64_t)1 << (frac - 1);
    r.overflow = 0;
    r.lsb = formats[kind].msb_max + 1 - (formats[kind].mant_bits - 1);
    r.mantissa = quiet | (payload & (quiet - 1));
    if (kind == VORN_LONG_DOUBLE) {
        r.mantissa |= (uint64_t)1 << 63;
        r.lsb = 16384 - 63;
    } else {
        r.mantissa |= (uint64_t)1 << frac;
    }
    pack(kind, negative, &r, out);
    return n;
}

static size_t parse_hex(const char* s, size_t max, enum vorn_float_kind kind, int negative,
                        void* out, int* erange) {
    /* The first 20 significant hex digits (more bits than any format
     * rounds with), the rest as a sticky bit. */
    struct vorn_big a;
    vorn_big_set(&a, 0);
    int kept = 0;
    int sticky = 0;
    long e2 = 0;
    int digits = 0;
    int point = 0;
    size_t i = 2;
    for (; i < max; ++i) {
        if (s[i] == '.' && !point) {
            point = 1;
            continue;
        }
        const int d = hex_value(s[i]);
        if (d < 0) {
            break;
        }
        ++digits;
        if (kept == 0 && d == 0) {
            e2 -= point ? 4 : 0;
        } else if (kept < 20) {
            vorn_big_mul_add(&a, 16, (uint32_t)d);
            ++kept;
            e2 -= point ? 4 : 0;
        } else {
            sticky |= d != 0;
            e2 += point ? 0 : 4;
        }
    }
    if (digits == 0) {
        return 0;
    }
    long exponent = 0;
    if (i < max && lower(s[i]) == 'p') {
        i += read_exponent(s + i, max - i, &exponent);
        e2 += exponent;
    }
    const struct format* f = &formats[kind];
    struct result r = {0, f->lsb_min, 0};
    if (kept != 0) {
        if (e2 > 20000) {
            r.overflow = 1;
            *erange = 1;
        } else if (e2 < -20000) {
            *erange = 1;
        } else {
            struct vorn_big b;
            vorn_big_set(&b, 1);
            *erange |= round_quotient(&a, &b, e2, sticky, f, &r);
        }
    }
    pack(kind, negative, &r, out);
    return i;
}

/* A decimal that fits the fast path: digits and power of ten exact. */
static int fast_decimal(uint64_t digits, long e10, enum vorn_float_kind kind, int negative,
                        void* out) {
    static const double pow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (kind == VORN_DOUBLE && digits < (uint64_t)1 << 53 && e10 >= -22 && e10 <= 22) {
        double v = (double)digits;
        v = e10 < 0 ? v / pow10[-e10] : v * pow10[e10];
        v = negative ? -v : v;
        memcpy(out, &v, sizeof v);
        return 1;
    }
    if (kind == VORN_FLOAT && digits < (uint64_t)1 << 24 && e10 >= -10 && e10 <= 10) {
        float v = (float)digits;
        const float p = (float)pow10[e10 < 0 ? -e10 : e10];
        v = e10 < 0 ? v / p : v * p;
        v = negative ? -v : v;
        memcpy(out, &v, sizeof v);
        return 1;
    }
    return 0;
}

static size_t parse_decimal(const char* s, size_t max, enum vorn_float_kind kind, int negative,
                            void* out, int* erange) {
    struct vorn_big a;
    vorn_big_set(&a, 0);
    uint64_t first = 0; /* the first 19 significant digits */
    long kept = 0;      /* significant digits kept in a */
    long e10 = 0;       /* the value is a * 10^e10 (a little more when sticky) */
    int sticky = 0;
    uint32_t chunk = 0;
    int in_chunk = 0;
    int digits = 0;
    int point = 0;
    size_t i = 0;
    for (; i < max; ++i) {
        const char c = s[i];
        if (c == '.' && !point) {
            point = 1;
            continue;
        }
        if (c < '0' || c > '9') {
            break;
        }
        ++digits;
        if (kept == 0 && c == '0') {
            e10 -= point;
            continue;
        }
        if (kept < KEPT_DIGITS) {
            chunk = chunk * 10 + (uint32_t)(c - '0');
            if (kept < 19) {
                first = first * 10 + (uint64_t)(c - '0');
            }
            ++kept;
            e10 -= point;
            if (++in_chunk == 9) {
                vorn_big_mul_add(&a, 1000000000, chunk);
                chunk = 0;
                in_chunk = 0;
            }
        } else {
            sticky |= c != '0';
            e10 += !point;
        }
    }
    if (digits == 0) {
        return 0;
    }
    static const uint32_t pow10[9] = {1,      10,      100,      1000,     10000,
                                      100000, 1000000, 10000000, 100000000};
    vorn_big_mul_add(&a, pow10[in_chunk], chunk);
    long exponent = 0;
    if (i < max && lower(s[i]) == 'e') {
        i += read_exponent(s + i, max - i, &exponent);
        e10 += exponent;
    }
    const struct format* f = &formats[kind];
    struct result r = {0, f->lsb_min, 0};
    if (kept == 0) {
        pack(kind, negative, &r, out);
        return i;
    }
    if (kept <= 19 && !sticky && fast_decimal(first, e10, kind, negative, out)) {
        return i;
    }
    if (kept + e10 > f->dec_max) {
        r.overflow = 1;
        *erange = 1;
    } else if (kept + e10 <= f->dec_min) {
        *erange = 1;
    } else {
        struct vorn_big b;
        vorn_big_set(&b, 1);
        if (e10 >= 0) {
            vorn_big_mul_pow5(&a, (unsigned)e10);
        } else {
            vorn_big_mul_pow5(&b, (unsigned)-e10);
        }
        *erange |= round_quotient(&a, &b, e10, sticky, f, &r);
    }
    pack(kind, negative, &r, out);
    return i;
}

size_t vorn_parse_float(const char* s, size_t max, enum vorn_float_kind kind, void* out,
                        int* erange) {
    *erange = 0;
    size_t i = 0;
    int negative = 0;
    if (max > 0 && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        i = 1;
    }
    size_t n = special(s + i, max - i, kind, negative, out, erange);
    if (n == 0 && max - i >= 2 && s[i] == '0' && lower(s[i + 1]) == 'x') {
        n = parse_hex(s + i, max - i, kind, negative, out, erange);
    }
    if (n == 0) {
        n = parse_decimal(s + i, max - i, kind, negative, out, erange);
    }
    return n == 0 ? 0 : i + n;
}

/* Skips white space, parses, sets errno and *end. */
static void convert(const char* s, char** end, enum vorn_float_kind kind, void* out) {
    const char* p = s;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    int erange;
    const size_t n = vorn_parse_float(p, (size_t)-1, kind, out, &erange);
    if (n == 0) {
        memset(out, 0, kind == VORN_LONG_DOUBLE ? 16 : 8);
        p = s;
    } else if (erange) {
        errno = ERANGE;
    }
    if (end != NULL) {
        *end = (char*)(p + n);
    }
}

double strtod(const char* s, char** end) {
    double v;
    convert(s, end, VORN_DOUBLE, &v);
    return v;
}

float strtof(const char* s, char** end) {
    union {
        float f;
        uint64_t pad;
    } v;
    convert(s, end, VORN_FLOAT, &v);
    return v.f;
}

long double strtold(const char* s, char** end) {
    long double v;
    convert(s, end, VORN_LONG_DOUBLE, &v);
    return v;
}

double atof(const char* s) { return strtod(s, NULL); }
