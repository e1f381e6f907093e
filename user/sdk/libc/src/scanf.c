/* sscanf and vsscanf: the conversions d i u o x X p c s [set] [^set] n %
 * and the floating-point ones f F e E g G a A, with assignment suppression
 * (*), widths and the length modifiers hh h l ll j z t L. Each conversion
 * reads the characters glibc's scanf reads (one character of look-ahead),
 * so the values, the %n counts and the return value match it, EOF included
 * (the input ended before the first assignment). */
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "libc_internal.h"

enum size { SIZE_CHAR, SIZE_SHORT, SIZE_INT, SIZE_LONG, SIZE_LONG_DOUBLE };

/* The input: a NUL-terminated string read one character at a time. */
struct input {
    const char* s;
    size_t pos;
};

/* The next character, or EOF at the end (which does not move). */
static int next(struct input* in) {
    const unsigned char c = (unsigned char)in->s[in->pos];
    if (c == 0) {
        return EOF;
    }
    ++in->pos;
    return c;
}

static void back(struct input* in, int c) {
    if (c != EOF) {
        --in->pos;
    }
}

static int is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
static int is_digit(int c) { return c >= '0' && c <= '9'; }
static int lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
static int is_xdigit(int c) { return is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f'); }

/* Counts one character against a conversion's width (-1: none given). */
static void use_width(long* width) {
    if (*width > 0) {
        --*width;
    }
}

/* Skips white space; answers the character after it (EOF at the end), which
 * stays unread. */
static int skip_space(struct input* in) {
    int c;
    while (is_space(c = next(in))) {
    }
    back(in, c);
    return c;
}

/* Outcome of one conversion. */
enum step { STEP_OK, STEP_MATCH_FAILED, STEP_INPUT_ENDED };

/* An integer as strtol (signed) or strtoul reads the digits base holds:
 * saturated on overflow, an unsigned negative wrapped. */
static uint64_t integer_value(uint64_t magnitude, int overflow, int negative, int is_signed) {
    if (is_signed) {
        if (negative) {
            return overflow || magnitude > (uint64_t)1 << 63 ? (uint64_t)1 << 63 : 0 - magnitude;
        }
        return overflow || magnitude > INT64_MAX ? (uint64_t)INT64_MAX : magnitude;
    }
    if (overflow) {
        return UINT64_MAX;
    }
    return negative ? 0 - magnitude : magnitude;
}

static enum step scan_integer(struct input* in, long width, unsigned base, int is_signed,
                              uint64_t* value) {
    int c = next(in);
    if (c == EOF) {
        return STEP_INPUT_ENDED;
    }
    size_t taken = 0;
    int negative = 0;
    int sign = 0;
    if (c == '-' || c == '+') {
        negative = c == '-';
        sign = 1;
        ++taken;
        use_width(&width);
        c = next(in);
    }
    if (width != 0 && c == '0') {
        use_width(&width);
        ++taken;
        c = next(in);
        if (width != 0 && lower(c) == 'x') {
            if (base == 0) {
                base = 16;
            }
            if (base == 16) {
                use_width(&width);
                c = next(in);
            }
        } else if (base == 0) {
            base = 8;
        }
    }
    if (base == 0) {
        base = 10;
    }
    uint64_t magnitude = 0;
    int overflow = 0;
    while (c != EOF && width != 0) {
        unsigned d;
        if (base == 16 && is_xdigit(c)) {
            d = (unsigned)(is_digit(c) ? c - '0' : lower(c) - 'a' + 10);
        } else if (base != 16 && is_digit(c) && (unsigned)(c - '0') < base) {
            d = (unsigned)(c - '0');
        } else {
            break;
        }
        if (magnitude > (UINT64_MAX - d) / base) {
            overflow = 1;
        }
        magnitude = magnitude * base + d;
        ++taken;
        use_width(&width);
        c = next(in);
    }
    back(in, c);
    if (taken == (size_t)sign) {
        return STEP_MATCH_FAILED;
    }
    *value = integer_value(magnitude, overflow, negative, is_signed);
    return STEP_OK;
}

/* Takes the letters of word (lower case) one by one; false at a mismatch. */
static int take_word(struct input* in, long* width, const char* word, size_t* taken) {
    for (; *word != 0; ++word) {
        int c;
        if (*width == 0 || (c = next(in)) == EOF || lower(c) != *word) {
            return 0;
        }
        use_width(width);
        ++*taken;
    }
    return 1;
}

/* The characters of a floating-point number; its value in out. */
static enum step scan_float(struct input* in, long width, enum vorn_float_kind kind, void* out) {
    const size_t start = in->pos;
    int c = next(in);
    use_width(&width);
    if (c == EOF) {
        return STEP_INPUT_ENDED;
    }
    size_t taken = 0;
    if (c == '-' || c == '+') {
        ++taken;
        if (width == 0 || (c = next(in)) == EOF) {
            return STEP_MATCH_FAILED;
        }
        use_width(&width);
    }
    if (lower(c) == 'n' || lower(c) == 'i') {
        ++taken;
        if (!take_word(in, &width, lower(c) == 'n' ? "an" : "nf", &taken)) {
            return STEP_MATCH_FAILED;
        }
        if (lower(c) == 'i' && width != 0) {
            c = next(in);
            if (lower(c) == 'i') {
                use_width(&width);
                ++taken;
                if (!take_word(in, &width, "nity", &taken)) {
                    return STEP_MATCH_FAILED;
                }
            } else {
                back(in, c);
            }
        }
    } else {
        int hex = 0;
        int got_digit = 0;
        int got_point = 0;
        int got_exponent = 0;
        int last = 0;
        if (width != 0 && c == '0') {
            ++taken;
            last = c;
            c = next(in);
            use_width(&width);
            if (width != 0 && lower(c) == 'x') {
                ++taken;
                last = c;
                hex = 1;
                c = next(in);
                use_width(&width);
            } else {
                got_digit = 1;
            }
        }
        const int exponent_char = hex ? 'p' : 'e';
        for (;;) {
            if (is_digit(c) || (!got_exponent && hex && is_xdigit(c))) {
                got_digit = 1;
            } else if (got_exponent && lower(last) == exponent_char && (c == '-' || c == '+')) {
            } else if (got_digit && !got_exponent && lower(c) == exponent_char) {
                got_exponent = got_point = 1;
            } else if (!got_point && c == '.') {
                got_point = 1;
            } else {
                back(in, c);
                break;
            }
            ++taken;
            last = c;
            if (width == 0 || (c = next(in)) == EOF) {
                break;
            }
            use_width(&width);
        }
        if (taken == 0 || (hex && taken == 2)) {
            return STEP_MATCH_FAILED;
        }
    }
    int erange;
    return vorn_parse_float(in->s + start, taken, kind, out, &erange) == 0 ? STEP_MATCH_FAILED
                                                                           : STEP_OK;
}

/* Whether c is in the scanset [set] (set after '[', up to its ']'). */
static int in_set(const unsigned char* set, const unsigned char* end, int c) {
    int negate = 0;
    if (*set == '^') {
        negate = 1;
        ++set;
    }
    int found = 0;
    for (const unsigned char* p = set; p < end; ++p) {
        if (p[0] == '-' && p > set && p + 1 < end && p[-1] <= p[1]) {
            found |= c > p[-1] && c <= p[1];
        } else {
            found |= c == *p;
        }
    }
    return found != negate;
}

static void store_integer(void* p, enum size size, uint64_t v) {
    switch (size) {
    case SIZE_CHAR:
        *(unsigned char*)p = (unsigned char)v;
        break;
    case SIZE_SHORT:
        *(unsigned short*)p = (unsigned short)v;
        break;
    case SIZE_INT:
        *(unsigned*)p = (unsigned)v;
        break;
    default:
        *(uint64_t*)p = v;
        break;
    }
}

/* A conversion as the format gives it after its '%'. */
struct directive {
    int suppress; /* '*': read, but assign nothing */
    long width;   /* -1: none given */
    enum size size;
    int conversion; /* 0: the format ended inside the directive */
};

/* Reads the directive at *f (after its '%'); *f ends after its conversion
 * character, or on the format's NUL. */
static void parse_directive(const unsigned char** f, struct directive* d) {
    const unsigned char* p = *f;
    d->suppress = *p == '*';
    p += d->suppress;
    d->width = -1;
    if (is_digit(*p)) {
        d->width = 0;
        while (is_digit(*p)) {
            d->width = d->width < INT_MAX / 10 ? d->width * 10 + (*p - '0') : INT_MAX;
            ++p;
        }
    }
    d->size = SIZE_INT;
    if (*p == 'h') {
        d->size = p[1] == 'h' ? SIZE_CHAR : SIZE_SHORT;
        p += p[1] == 'h' ? 2 : 1;
    } else if (*p == 'l') {
        d->size = SIZE_LONG;
        p += p[1] == 'l' ? 2 : 1;
    } else if (*p == 'j' || *p == 'z' || *p == 't') {
        d->size = SIZE_LONG;
        ++p;
    } else if (*p == 'L') {
        d->size = SIZE_LONG_DOUBLE;
        ++p;
    }
    d->conversion = *p;
    *f = *p != 0 ? p + 1 : p;
}

/* %c: width characters (1 without a width), no NUL after them. */
static enum step scan_chars(struct input* in, long width, char* out, int* stored) {
    int c = next(in);
    if (c == EOF) {
        return STEP_INPUT_ENDED;
    }
    *stored = out != NULL;
    long n = width < 0 ? 1 : width;
    do {
        if (out != NULL) {
            *out++ = (char)c;
        }
    } while (--n > 0 && (c = next(in)) != EOF);
    return STEP_OK;
}

/* %s and %[: the characters up to white space (set NULL) or up to one not
 * in the scanset [set, set_end), at most width of them, and a NUL. */
static enum step scan_word(struct input* in, long width, const unsigned char* set,
                           const unsigned char* set_end, char* out, int* stored) {
    int c = next(in);
    if (c == EOF) {
        return STEP_INPUT_ENDED;
    }
    long taken = 0;
    do {
        if (set == NULL ? is_space(c) : !in_set(set, set_end, c)) {
            back(in, c);
            break;
        }
        if (out != NULL) {
            *out++ = (char)c;
        }
        ++taken;
    } while ((width < 0 || taken < width) && (c = next(in)) != EOF);
    if (taken == 0) {
        return STEP_MATCH_FAILED;
    }
    if (out != NULL) {
        *out = 0;
        *stored = 1;
    }
    return STEP_OK;
}

/* One conversion into target (NULL: none), *stored set when it assigned;
 * *f ends after a scanset. */
static enum step convert(struct input* in, const struct directive* d, const unsigned char** f,
                         void* target, int* stored) {
    const int conversion = d->conversion;
    switch (conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
    case 'p': {
        const unsigned base = conversion == 'd' || conversion == 'u' ? 10
                              : conversion == 'i'                    ? 0
                              : conversion == 'o'                    ? 8
                                                                     : 16;
        uint64_t v = 0;
        const enum step step =
            scan_integer(in, d->width, base, conversion == 'd' || conversion == 'i', &v);
        if (step == STEP_OK && target != NULL) {
            store_integer(target, conversion == 'p' ? SIZE_LONG : d->size, v);
            *stored = 1;
        }
        return step;
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
        const enum vorn_float_kind kind = d->size == SIZE_LONG_DOUBLE ? VORN_LONG_DOUBLE
                                          : d->size == SIZE_LONG      ? VORN_DOUBLE
                                                                      : VORN_FLOAT;
        unsigned char value[16];
        const enum step step = scan_float(in, d->width, kind, value);
        if (step == STEP_OK && target != NULL) {
            memcpy(target, value, kind == VORN_LONG_DOUBLE ? 10 : kind == VORN_DOUBLE ? 8 : 4);
            *stored = 1;
        }
        return step;
    }
    case 'c':
        return scan_chars(in, d->width, target, stored);
    case 's':
        return scan_word(in, d->width, NULL, NULL, target, stored);
    case '[': {
        const unsigned char* set = *f;
        const unsigned char* set_end = set;
        set_end += *set_end == '^';
        set_end += *set_end == ']';
        while (*set_end != 0 && *set_end != ']') {
            ++set_end;
        }
        if (*set_end == 0) {
            return STEP_MATCH_FAILED;
        }
        *f = set_end + 1;
        return scan_word(in, d->width, set, set_end, target, stored);
    }
    case 'n':
        if (target != NULL) {
            store_integer(target, d->size == SIZE_LONG_DOUBLE ? SIZE_LONG : d->size, in->pos);
        }
        return STEP_OK;
    case '%': {
        const int c = next(in);
        if (c != '%') {
            back(in, c);
            return STEP_MATCH_FAILED;
        }
        return STEP_OK;
    }
    default:
        return STEP_MATCH_FAILED;
    }
}

int vsscanf(const char* s, const char* format, va_list args) {
    va_list ap;
    va_copy(ap, args);
    struct input in = {s, 0};
    int done = 0;
    enum step step = STEP_OK;
    const unsigned char* f = (const unsigned char*)format;
    while (*f != 0 && step == STEP_OK) {
        if (is_space(*f)) {
            skip_space(&in);
            ++f;
            continue;
        }
        if (*f != '%' || f[1] == 0) {
            const int c = next(&in);
            if (c == EOF) {
                step = STEP_INPUT_ENDED;
            } else if (c != *f) {
                back(&in, c);
                step = STEP_MATCH_FAILED;
            }
            ++f;
            continue;
        }
        ++f;
        struct directive d;
        parse_directive(&f, &d);
        const int c = d.conversion;
        if (c == 0) { /* the format ends inside the conversion */
            step = STEP_MATCH_FAILED;
            break;
        }
        if (c != '[' && c != 'c' && c != 'n' && skip_space(&in) == EOF) {
            step = STEP_INPUT_ENDED;
            break;
        }
        void* const target = d.suppress || c == '%' ? NULL : va_arg(ap, void*);
        int stored = 0;
        step = convert(&in, &d, &f, target, &stored);
        done += stored;
    }
    va_end(ap);
    return step == STEP_INPUT_ENDED && done == 0 ? EOF : done;
}

int sscanf(const char* s, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vsscanf(s, format, args);
    va_end(args);
    return n;
}
