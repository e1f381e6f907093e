/* printf's formatter, shared by the snprintf family and the streams
 * (conversions and flags as listed in stdio.h). */
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include "libc_internal.h"

enum {
    FLAG_MINUS = 1,
    FLAG_PLUS = 2,
    FLAG_SPACE = 4,
    FLAG_ALT = 8,
    FLAG_ZERO = 16,
};

enum length { LEN_NONE, LEN_HH, LEN_H, LEN_L, LEN_LL, LEN_Z, LEN_J, LEN_T };

struct spec {
    unsigned flags;
    size_t width;
    int precision; /* -1: none given */
    enum length length;
    char conversion;
};

static void put(struct vorn_sink* s, const char* p, size_t n) {
    s->total += n;
    while (n > 0) {
        if (s->len == s->cap) {
            if (s->drain == NULL) {
                return;
            }
            s->drain(s);
        }
        const size_t room = s->cap - s->len;
        const size_t k = n < room ? n : room;
        memcpy(s->buf + s->len, p, k);
        s->len += k;
        p += k;
        n -= k;
    }
}

static void fill(struct vorn_sink* s, char c, size_t n) {
    s->total += n;
    while (n > 0) {
        if (s->len == s->cap) {
            if (s->drain == NULL) {
                return;
            }
            s->drain(s);
        }
        const size_t room = s->cap - s->len;
        const size_t k = n < room ? n : room;
        memset(s->buf + s->len, c, k);
        s->len += k;
        n -= k;
    }
}

/* A field of `body` bytes padded to the width: spaces before it, or after it
 * with '-'. */
static size_t pad_before(struct vorn_sink* s, const struct spec* sp, size_t body) {
    const size_t pad = sp->width > body ? sp->width - body : 0;
    if (!(sp->flags & FLAG_MINUS)) {
        fill(s, ' ', pad);
        return 0;
    }
    return pad;
}

static void put_text(struct vorn_sink* s, const struct spec* sp, const char* text, size_t n) {
    const size_t after = pad_before(s, sp, n);
    put(s, text, n);
    fill(s, ' ', after);
}

/* An integer conversion of magnitude v (negative: a minus sign goes first). */
static void put_integer(struct vorn_sink* s, const struct spec* sp, uintmax_t v, int negative) {
    char digits[24];
    char* const end = digits + sizeof digits;
    char* p = end;
    const uintmax_t value = v;
    switch (sp->conversion) {
    case 'o':
        for (; v != 0; v >>= 3) {
            *--p = (char)('0' + (v & 7));
        }
        break;
    case 'x':
    case 'p':
        for (; v != 0; v >>= 4) {
            *--p = "0123456789abcdef"[v & 15];
        }
        break;
    case 'X':
        for (; v != 0; v >>= 4) {
            *--p = "0123456789ABCDEF"[v & 15];
        }
        break;
    default:
        for (; v != 0; v /= 10) {
            *--p = (char)('0' + v % 10);
        }
        break;
    }
    const size_t n = (size_t)(end - p);
    size_t zeros = 0;
    if (sp->precision >= 0) {
        zeros = (size_t)sp->precision > n ? (size_t)sp->precision - n : 0;
    } else if (n == 0) {
        zeros = 1;
    }

    char prefix[3];
    size_t np = 0;
    const char c = sp->conversion;
    if (c == 'd' || c == 'i' || c == 'p') {
        if (negative) {
            prefix[np++] = '-';
        } else if (sp->flags & FLAG_PLUS) {
            prefix[np++] = '+';
        } else if (sp->flags & FLAG_SPACE) {
            prefix[np++] = ' ';
        }
    }
    if (c == 'p' || ((sp->flags & FLAG_ALT) && value != 0 && (c == 'x' || c == 'X'))) {
        prefix[np++] = '0';
        prefix[np++] = c == 'X' ? 'X' : 'x';
    } else if ((sp->flags & FLAG_ALT) && c == 'o' && zeros == 0) {
        zeros = 1; /* the first digit of an alternative octal is 0 */
    }

    const size_t body = np + zeros + n;
    if ((sp->flags & (FLAG_ZERO | FLAG_MINUS)) == FLAG_ZERO && sp->precision < 0) {
        zeros += sp->width > body ? sp->width - body : 0;
        put(s, prefix, np);
        fill(s, '0', zeros);
        put(s, p, n);
        return;
    }
    const size_t after = pad_before(s, sp, body);
    put(s, prefix, np);
    fill(s, '0', zeros);
    put(s, p, n);
    fill(s, ' ', after);
}

static intmax_t signed_argument(enum length length, va_list* args) {
    switch (length) {
    case LEN_HH:
        return (signed char)va_arg(*args, int);
    case LEN_H:
        return (short)va_arg(*args, int);
    case LEN_L:
        return va_arg(*args, long);
    case LEN_LL:
        return va_arg(*args, long long);
    case LEN_Z:
    case LEN_T:
        return va_arg(*args, ptrdiff_t);
    case LEN_J:
        return va_arg(*args, intmax_t);
    default:
        return va_arg(*args, int);
    }
}

static uintmax_t unsigned_argument(enum length length, va_list* args) {
    switch (length) {
    case LEN_HH:
        return (unsigned char)va_arg(*args, unsigned);
    case LEN_H:
        return (unsigned short)va_arg(*args, unsigned);
    case LEN_L:
        return va_arg(*args, unsigned long);
    case LEN_LL:
        return va_arg(*args, unsigned long long);
    case LEN_Z:
    case LEN_T:
        return va_arg(*args, size_t);
    case LEN_J:
        return va_arg(*args, uintmax_t);
    default:
        return va_arg(*args, unsigned);
    }
}

/* Reads a decimal number, saturating far beyond any useful width. */
static size_t read_number(const char** f) {
    size_t n = 0;
    while (**f >= '0' && **f <= '9') {
        if (n < INT_MAX / 10) {
            n = n * 10 + (size_t)(**f - '0');
        } else {
            n = INT_MAX;
        }
        ++*f;
    }
    return n;
}

/* Parses flags, width, precision and length after a '%'; *f ends on the
 * conversion character. */
static void parse_spec(const char** f, struct spec* sp, va_list* args) {
    sp->flags = 0;
    for (;; ++*f) {
        switch (**f) {
        case '-':
            sp->flags |= FLAG_MINUS;
            continue;
        case '+':
            sp->flags |= FLAG_PLUS;
            continue;
        case ' ':
            sp->flags |= FLAG_SPACE;
            continue;
        case '#':
            sp->flags |= FLAG_ALT;
            continue;
        case '0':
            sp->flags |= FLAG_ZERO;
            continue;
        default:
            break;
        }
        break;
    }
    if (**f == '*') {
        ++*f;
        const int w = va_arg(*args, int);
        if (w < 0) {
            sp->flags |= FLAG_MINUS;
            sp->width = (size_t)0 - (size_t)(long)w;
        } else {
            sp->width = (size_t)w;
        }
    } else {
        sp->width = read_number(f);
    }
    sp->precision = -1;
    if (**f == '.') {
        ++*f;
        if (**f == '*') {
            ++*f;
            const int p = va_arg(*args, int);
            sp->precision = p < 0 ? -1 : p;
        } else {
            sp->precision = (int)read_number(f);
        }
    }
    sp->length = LEN_NONE;
    switch (**f) {
    case 'h':
        ++*f;
        sp->length = LEN_H;
        if (**f == 'h') {
            ++*f;
            sp->length = LEN_HH;
        }
        break;
    case 'l':
        ++*f;
        sp->length = LEN_L;
        if (**f == 'l') {
            ++*f;
            sp->length = LEN_LL;
        }
        break;
    case 'z':
        ++*f;
        sp->length = LEN_Z;
        break;
    case 'j':
        ++*f;
        sp->length = LEN_J;
        break;
    case 't':
        ++*f;
        sp->length = LEN_T;
        break;
    default:
        break;
    }
    sp->conversion = **f;
}

/* One conversion; false when the format ended inside it. */
static int convert(struct vorn_sink* s, const char* start, const char** f, va_list* args) {
    struct spec sp;
    parse_spec(f, &sp, args);
    switch (sp.conversion) {
    case 'd':
    case 'i': {
        const intmax_t v = signed_argument(sp.length, args);
        put_integer(s, &sp, v < 0 ? (uintmax_t)0 - (uintmax_t)v : (uintmax_t)v, v < 0);
        break;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        put_integer(s, &sp, unsigned_argument(sp.length, args), 0);
        break;
    case 'p': {
        const void* ptr = va_arg(*args, void*);
        if (ptr == NULL) {
            put_text(s, &sp, "(nil)", 5);
        } else {
            put_integer(s, &sp, (uintptr_t)ptr, 0);
        }
        break;
    }
    case 'c': {
        const char ch = (char)va_arg(*args, int);
        put_text(s, &sp, &ch, 1);
        break;
    }
    case 's': {
        const char* str = va_arg(*args, const char*);
        if (str == NULL) {
            str = sp.precision < 0 || sp.precision >= 6 ? "(null)" : "";
        }
        put_text(s, &sp, str, sp.precision < 0 ? strlen(str) : strnlen(str, (size_t)sp.precision));
        break;
    }
    case '%':
        put(s, "%", 1);
        break;
    case 'n':
        (void)va_arg(*args, void*); /* refused: nothing is stored */
        break;
    case 0:
        put(s, start, (size_t)(*f - start));
        return 0;
    default:
        put(s, start, (size_t)(*f - start) + 1);
        break;
    }
    ++*f;
    return 1;
}

void vorn_format(struct vorn_sink* s, const char* format, va_list args) {
    va_list ap;
    va_copy(ap, args);
    const char* f = format;
    for (;;) {
        const char* text = f;
        while (*f != 0 && *f != '%') {
            ++f;
        }
        if (f != text) {
            put(s, text, (size_t)(f - text));
        }
        if (*f == 0) {
            break;
        }
        const char* start = f++;
        if (!convert(s, start, &f, &ap)) {
            break;
        }
    }
    va_end(ap);
}

int vorn_format_result(size_t total) { return total > INT_MAX ? -1 : (int)total; }
