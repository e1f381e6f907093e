/* printf's floating-point conversions: f F e E g G a A of a double or
 * (length L) an x87 long double. The digits are exact: the binary value
 * m * 2^e times a power of ten is formed as a big integer and rounded half to
 * even at the last digit printed, so every value prints as glibc prints it.
 * This is the formatter's one member that touches floating-point registers
 * (to read the argument). */
#include <stdint.h>
#include <string.h>

#include "bignum.h"
#include "libc_internal.h"

/* A value as sign, class and, when finite, m * 2^e. */
struct number {
    int negative;
    enum { FINITE, INFINITE, NOT_A_NUMBER } kind;
    uint64_t m;
    int e;
};

/* Decimal digits of an integer: base 10^9 limbs, least significant first. */
#define DEC_LIMBS 1300
struct decimal {
    uint32_t limb[DEC_LIMBS];
    size_t n;
    size_t digits; /* 0 for the value 0 */
};

static const uint32_t pow10[10] = {1,      10,      100,      1000,      10000,
                                   100000, 1000000, 10000000, 100000000, 1000000000};

/* The argument as a number. long double is the x87 format: a 64-bit
 * mantissa with its integer bit, a 15-bit exponent and the sign. */
static void read_argument(const struct vorn_spec* sp, va_list* args, struct number* x) {
    unsigned exponent;
    uint64_t mantissa;
    int nan_or_inf;
    if (sp->length == LEN_LDOUBLE) {
        const long double v = va_arg(*args, long double);
        unsigned char raw[10];
        memcpy(raw, &v, sizeof raw);
        memcpy(&mantissa, raw, 8);
        const unsigned top = (unsigned)raw[8] | (unsigned)raw[9] << 8;
        x->negative = top >> 15;
        exponent = top & 0x7fff;
        nan_or_inf = exponent == 0x7fff;
        mantissa = nan_or_inf ? mantissa << 1 : mantissa;
        x->e = (exponent == 0 ? 1 : (int)exponent) - 16383 - 63;
    } else {
        const double v = va_arg(*args, double);
        uint64_t bits;
        memcpy(&bits, &v, sizeof bits);
        x->negative = (int)(bits >> 63);
        exponent = (unsigned)(bits >> 52) & 0x7ff;
        mantissa = bits & (((uint64_t)1 << 52) - 1);
        nan_or_inf = exponent == 0x7ff;
        if (exponent != 0 && !nan_or_inf) {
            mantissa |= (uint64_t)1 << 52;
        }
        x->e = (exponent == 0 ? 1 : (int)exponent) - 1023 - 52;
    }
    x->m = mantissa;
    x->kind = !nan_or_inf ? FINITE : mantissa == 0 ? INFINITE : NOT_A_NUMBER;
}

static void to_decimal(struct vorn_big* q, struct decimal* out) {
    out->n = 0;
    while (q->n > 0) {
        out->limb[out->n++] = vorn_big_div_small(q, 1000000000);
    }
    out->digits = 0;
    if (out->n > 0) {
        size_t top = 1;
        while (top < 9 && out->limb[out->n - 1] >= pow10[top]) {
            ++top;
        }
        out->digits = (out->n - 1) * 9 + top;
    }
}

/* out = m * 2^e * 10^j rounded to an integer, half to even; true when it
 * was rounded up. */
static int scaled(const struct number* x, int j, struct decimal* out) {
    struct vorn_big q;
    vorn_big_set(&q, x->m);
    enum vorn_lost lost;
    if (j >= 0) {
        vorn_big_mul_pow5(&q, (unsigned)j);
        const int shift = x->e + j;
        if (shift >= 0) {
            vorn_big_shl(&q, (unsigned)shift);
            lost = LOST_NONE;
        } else {
            lost = vorn_big_shr(&q, (unsigned)-shift);
        }
    } else {
        /* 2 * v / 10^t is m * 2^(e + 1 - t) / 5^t: its integer part's low
         * bit is the half, and any remainder on the way is more. */
        const unsigned t = (unsigned)-j;
        const long shift = (long)x->e + 1 - (long)t;
        int sticky = 0;
        if (shift >= 0) {
            vorn_big_shl(&q, (unsigned)shift);
        } else {
            sticky = vorn_big_shr(&q, (unsigned)-shift) != LOST_NONE;
        }
        sticky |= vorn_big_div_pow5(&q, t);
        const int half = q.n > 0 && (q.d[0] & 1);
        vorn_big_shr(&q, 1);
        lost =
            half ? (sticky ? LOST_ABOVE_HALF : LOST_HALF) : (sticky ? LOST_BELOW_HALF : LOST_NONE);
    }
    const int up = lost == LOST_ABOVE_HALF || (lost == LOST_HALF && q.n > 0 && (q.d[0] & 1));
    if (up) {
        vorn_big_mul_add(&q, 1, 1);
    }
    to_decimal(&q, out);
    return up;
}

/* The digit at index i, counted from the most significant; '0' beyond. */
static char digit_at(const struct decimal* d, long i) {
    if (i < 0 || (size_t)i >= d->digits) {
        return '0';
    }
    const size_t pos = d->digits - 1 - (size_t)i;
    return (char)('0' + d->limb[pos / 9] / pow10[pos % 9] % 10);
}

/* Writes the digits at indices [from, from + count). */
static void put_digits(struct vorn_sink* s, const struct decimal* d, long from, size_t count) {
    char buf[64];
    size_t n = 0;
    for (; count > 0 && (from < 0 || (size_t)from < d->digits); --count, ++from) {
        buf[n++] = digit_at(d, from);
        if (n == sizeof buf) {
            vorn_put(s, buf, n);
            n = 0;
        }
    }
    vorn_put(s, buf, n);
    vorn_fill(s, '0', count);
}

/* The significant digits of x rounded to p of them: *x10 is the decimal
 * exponent of the first, *carried true when rounding up made it one more
 * (9.96 to 1.0e+01). */
static void significant(const struct number* x, int p, struct decimal* d, int* x10, int* carried) {
    *carried = 0;
    if (x->m == 0) {
        d->digits = 0;
        *x10 = 0;
        return;
    }
    /* floor((bits - 1) * log10(2)) is the exponent or one less. */
    const int bits = x->e + 64 - __builtin_clzll(x->m);
    int k = (int)(((int64_t)(bits - 1) * 78913) >> 18);
    const long fraction_digits = x->e < 0 ? -x->e : 0;
    for (;;) {
        long j = (long)p - 1 - k;
        size_t pad = 0;
        if (j > fraction_digits) { /* the digits end before the last asked for */
            pad = (size_t)(j - fraction_digits);
            j = fraction_digits;
        }
        const int up = scaled(x, (int)j, d);
        const size_t total = d->digits + pad;
        if (total <= (size_t)p) {
            break;
        }
        /* One digit too many: rounded up to a power of ten, or k was low. */
        int power_of_ten = d->limb[d->n - 1] == pow10[(d->digits - 1) % 9];
        for (size_t i = 0; i + 1 < d->n; ++i) {
            power_of_ten &= d->limb[i] == 0;
        }
        ++k;
        if (power_of_ten) {
            *carried = up;
            break;
        }
    }
    *x10 = k;
}

/* An exponent's text: its letter, sign and at least min_digits digits, the
 * n bytes that end buf. */
struct exponent_text {
    char buf[8];
    size_t n;
};

static void make_exponent(struct exponent_text* t, char letter, int x, int min_digits) {
    char* const end = t->buf + sizeof t->buf;
    char* p = end;
    unsigned u = x < 0 ? (unsigned)-x : (unsigned)x;
    for (int n = 0; n < min_digits || u != 0; ++n, u /= 10) {
        *--p = (char)('0' + u % 10);
    }
    *--p = x < 0 ? '-' : '+';
    *--p = letter;
    t->n = (size_t)(end - p);
}

static void put_exponent(struct vorn_sink* s, const struct exponent_text* t) {
    vorn_put(s, t->buf + sizeof t->buf - t->n, t->n);
}

/* sign, zeros or spaces to the width; answers the spaces after. */
static size_t start_field(struct vorn_sink* s, const struct vorn_spec* sp, const char* prefix,
                          size_t np, size_t body, int zero_pad) {
    size_t after = 0;
    size_t zeros = 0;
    if (zero_pad && (sp->flags & (FLAG_ZERO | FLAG_MINUS)) == FLAG_ZERO) {
        zeros = sp->width > body ? sp->width - body : 0;
    } else {
        after = vorn_pad_before(s, sp, body);
    }
    vorn_put(s, prefix, np);
    vorn_fill(s, '0', zeros);
    return after;
}

/* %a: a hexadecimal mantissa lead.frac (frac_digits of them) and a binary
 * exponent, rounded half to even at the precision. */
static void put_hex(struct vorn_sink* s, const struct vorn_spec* sp, const struct number* x,
                    char* prefix, size_t np) {
    const int upper = sp->conversion == 'A';
    const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    unsigned lead;
    uint64_t frac;
    int frac_digits;
    int exponent;
    if (sp->length == LEN_LDOUBLE) {
        lead = (unsigned)(x->m >> 60);
        frac = x->m & (((uint64_t)1 << 60) - 1);
        frac_digits = 15;
        exponent = x->e + 60;
    } else {
        lead = (unsigned)(x->m >> 52);
        frac = x->m & (((uint64_t)1 << 52) - 1);
        frac_digits = 13;
        exponent = lead != 0 ? x->e + 52 : -1022;
    }
    if (x->m == 0) {
        exponent = 0;
    }
    int p = sp->precision;
    if (p < 0) {
        p = frac_digits;
        while (p > 0 && ((frac >> (4 * (frac_digits - p))) & 15) == 0) {
            --p;
        }
    } else if (p < frac_digits) {
        const unsigned drop = 4 * (unsigned)(frac_digits - p);
        const uint64_t half = (uint64_t)1 << (drop - 1);
        const uint64_t rest = frac & ((half << 1) - 1);
        frac >>= drop;
        const unsigned last = p > 0 ? (unsigned)frac : lead;
        if (rest > half || (rest == half && (last & 1))) {
            ++frac;
            if (p == 0 || frac >> (4 * p) != 0) {
                frac = 0;
                ++lead;
            }
        }
        frac <<= drop;
        if (lead == 16) { /* 0xf.ff.. rounded up */
            lead = 1;
            exponent += 4;
        }
    }
    prefix[np++] = '0';
    prefix[np++] = upper ? 'X' : 'x';
    char body[24];
    size_t nb = 0;
    body[nb++] = hex[lead];
    if (p > 0 || (sp->flags & FLAG_ALT)) {
        body[nb++] = '.';
    }
    const int shown = p < frac_digits ? p : frac_digits;
    for (int i = 0; i < shown; ++i) {
        body[nb++] = hex[(frac >> (4 * (frac_digits - 1 - i))) & 15];
    }
    const size_t extra = (size_t)(p - shown);
    struct exponent_text tail;
    make_exponent(&tail, upper ? 'P' : 'p', exponent, 1);
    const size_t after = start_field(s, sp, prefix, np, np + nb + extra + tail.n, 1);
    vorn_put(s, body, nb);
    vorn_fill(s, '0', extra);
    put_exponent(s, &tail);
    vorn_fill(s, ' ', after);
}

void vorn_format_float(struct vorn_sink* s, const struct vorn_spec* sp, va_list* args) {
    struct number x;
    read_argument(sp, args, &x);
    const char c = sp->conversion;
    const int upper = c == 'F' || c == 'E' || c == 'G' || c == 'A';
    char prefix[4];
    size_t np = 0;
    if (x.negative) {
        prefix[np++] = '-';
    } else if (sp->flags & FLAG_PLUS) {
        prefix[np++] = '+';
    } else if (sp->flags & FLAG_SPACE) {
        prefix[np++] = ' ';
    }
    if (x.kind != FINITE) {
        const char* text = x.kind == INFINITE ? (upper ? "INF" : "inf") : (upper ? "NAN" : "nan");
        const size_t after = start_field(s, sp, prefix, np, np + 3, 0);
        vorn_put(s, text, 3);
        vorn_fill(s, ' ', after);
        return;
    }
    if (c == 'a' || c == 'A') {
        put_hex(s, sp, &x, prefix, np);
        return;
    }

    struct decimal d;
    int x10;         /* the decimal exponent of digit 0 */
    size_t fraction; /* digits after the point */
    int exponential = c == 'e' || c == 'E';
    const int alt = (sp->flags & FLAG_ALT) != 0;
    const int p = sp->precision < 0 ? 6 : sp->precision;
    if (c == 'f' || c == 'F') {
        const long fraction_digits = x.e < 0 ? -x.e : 0;
        const int j = p < fraction_digits ? p : (int)fraction_digits;
        scaled(&x, j, &d);
        x10 = (int)d.digits - 1 - j;
        fraction = (size_t)p;
    } else if (exponential) {
        int carried;
        significant(&x, p + 1, &d, &x10, &carried);
        fraction = (size_t)p;
    } else {
        const int digits = p == 0 ? 1 : p;
        int carried;
        significant(&x, digits, &d, &x10, &carried);
        exponential = !(x10 < digits && x10 >= -4);
        fraction = (size_t)(exponential ? digits - 1 : digits - 1 - x10);
        if (carried && x10 == digits) {
            /* As glibc: the style is chosen before rounding and carried
             * over to exponential with the fraction it had (999999.5 with
             * %#g is 1.e+06); only '#' shows it. */
            fraction = 0;
        }
        if (!alt) {                                  /* trailing zeros go */
            const long last = exponential ? 0 : x10; /* the index of the last integer digit */
            while (fraction > 0 && digit_at(&d, last + (long)fraction) == '0') {
                --fraction;
            }
        }
    }

    const int point = fraction > 0 || alt;
    size_t body = np + (size_t)point + fraction;
    struct exponent_text tail;
    if (exponential) {
        make_exponent(&tail, upper ? 'E' : 'e', x10, 2);
        body += 1 + tail.n;
    } else {
        body += x10 >= 0 ? (size_t)x10 + 1 : 1;
    }
    const size_t after = start_field(s, sp, prefix, np, body, 1);
    const long first_fraction = exponential ? 1 : x10 + 1;
    if (exponential) {
        put_digits(s, &d, 0, 1);
    } else if (x10 >= 0) {
        put_digits(s, &d, 0, (size_t)x10 + 1);
    } else {
        vorn_put(s, "0", 1);
    }
    if (point) {
        vorn_put(s, ".", 1);
    }
    put_digits(s, &d, first_fraction, fraction);
    if (exponential) {
        put_exponent(s, &tail);
    }
    vorn_fill(s, ' ', after);
}
