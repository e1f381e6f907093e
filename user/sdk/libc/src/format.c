/* printf's formatter, shared by the snprintf family and the streams
 * (conversions and flags as listed in stdio.h). */
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include "libc_internal.h"

_Static_assert(__builtin_types_compatible_p(size_t, unsigned long) &&
                   __builtin_types_compatible_p(ptrdiff_t, long) &&
                   __builtin_types_compatible_p(intmax_t, long),
               "z, t and j are long-sized");

/* Appends n bytes: from p, or n copies of c when p is NULL. */
static void emit(struct vorn_sink* s, const char* p, char c, size_t n) {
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
        if (p != NULL) {
            memcpy(s->buf + s->len, p, k);
            p += k;
        } else {
            memset(s->buf + s->len, c, k);
        }
        s->len += k;
        n -= k;
    }
}

/* Skip the call for nothing: most pieces of a conversion are empty. */
void vorn_put(struct vorn_sink* s, const char* p, size_t n) {
    if (n != 0) {
        emit(s, p, 0, n);
    }
}

void vorn_fill(struct vorn_sink* s, char c, size_t n) {
    if (n != 0) {
        emit(s, NULL, c, n);
    }
}

/* A field of `body` bytes padded to the width: spaces before it, or after it
 * with '-'. */
size_t vorn_pad_before(struct vorn_sink* s, const struct vorn_spec* sp, size_t body) {
    const size_t pad = sp->width > body ? sp->width - body : 0;
    if (!(sp->flags & FLAG_MINUS)) {
        vorn_fill(s, ' ', pad);
        return 0;
    }
    return pad;
}

static void put_text(struct vorn_sink* s, const struct vorn_spec* sp, const char* text, size_t n) {
    const size_t after = vorn_pad_before(s, sp, n);
    vorn_put(s, text, n);
    vorn_fill(s, ' ', after);
}

/* An integer conversion of magnitude v (negative: a minus sign goes first). */
static void put_integer(struct vorn_sink* s, const struct vorn_spec* sp, uintmax_t v,
                        int negative) {
    const char c = sp->conversion;
    const unsigned base = c == 'o' ? 8 : (c == 'x' || c == 'X' || c == 'p') ? 16 : 10;
    const char* digit = c == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[24];
    char* const end = digits + sizeof digits;
    char* p = end;
    for (uintmax_t rest = v; rest != 0; rest /= base) {
        *--p = digit[rest % base];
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
    if (c == 'd' || c == 'i' || c == 'p') {
        if (negative) {
            prefix[np++] = '-';
        } else if (sp->flags & FLAG_PLUS) {
            prefix[np++] = '+';
        } else if (sp->flags & FLAG_SPACE) {
            prefix[np++] = ' ';
        }
    }
    if (c == 'p' || ((sp->flags & FLAG_ALT) && v != 0 && base == 16)) {
        prefix[np++] = '0';
        prefix[np++] = c == 'X' ? 'X' : 'x';
    } else if ((sp->flags & FLAG_ALT) && base == 8 && zeros == 0) {
        zeros = 1; /* the first digit of an alternative octal is 0 */
    }

    const size_t body = np + zeros + n;
    size_t after = 0;
    if ((sp->flags & (FLAG_ZERO | FLAG_MINUS)) == FLAG_ZERO && sp->precision < 0) {
        zeros += sp->width > body ? sp->width - body : 0;
    } else {
        after = vorn_pad_before(s, sp, body);
    }
    vorn_put(s, prefix, np);
    vorn_fill(s, '0', zeros);
    vorn_put(s, p, n);
    vorn_fill(s, ' ', after);
}

/* An integer argument of the conversion's length modifier, as its bits: sign-extended for
 * a signed conversion, zero-extended otherwise. It is read as the unsigned
 * type of its width, which passes the same bits as the signed one. */
static uintmax_t integer_argument(const struct vorn_spec* sp, va_list* args, int is_signed) {
    switch (sp->length) {
    case LEN_LL:
    case LEN_LDOUBLE: /* %Ld is %lld */
        return va_arg(*args, unsigned long long);
    case LEN_LONG:
        return va_arg(*args, unsigned long);
    default:
        break;
    }
    const unsigned v = va_arg(*args, unsigned);
    if (sp->length == LEN_HH) {
        return is_signed ? (uintmax_t)(intmax_t)(signed char)v : (unsigned char)v;
    }
    if (sp->length == LEN_H) {
        return is_signed ? (uintmax_t)(intmax_t)(short)v : (unsigned short)v;
    }
    return is_signed ? (uintmax_t)(intmax_t)(int)v : v;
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

/* A width or precision given as '*'. */
static int star(const char** f, va_list* args) {
    ++*f;
    return va_arg(*args, int);
}

/* Parses flags, width, precision and length after a '%'; *f ends on the
 * conversion character. */
static void parse_spec(const char** f, struct vorn_spec* sp, va_list* args) {
    sp->flags = 0;
    for (;; ++*f) {
        unsigned flag;
        switch (**f) {
        case '-':
            flag = FLAG_MINUS;
            break;
        case '+':
            flag = FLAG_PLUS;
            break;
        case ' ':
            flag = FLAG_SPACE;
            break;
        case '#':
            flag = FLAG_ALT;
            break;
        case '0':
            flag = FLAG_ZERO;
            break;
        default:
            flag = 0;
            break;
        }
        if (flag == 0) {
            break;
        }
        sp->flags |= flag;
    }
    if (**f == '*') {
        const int w = star(f, args);
        if (w < 0) {
            sp->flags |= FLAG_MINUS;
        }
        sp->width = w < 0 ? (size_t)0 - (size_t)(long)w : (size_t)w;
    } else {
        sp->width = read_number(f);
    }
    sp->precision = -1;
    if (**f == '.') {
        ++*f;
        if (**f == '*') {
            const int p = star(f, args);
            sp->precision = p < 0 ? -1 : p;
        } else {
            sp->precision = (int)read_number(f);
        }
    }
    sp->length = LEN_INT;
    const char c = **f;
    if (c == 'h' || c == 'l') {
        ++*f;
        const int twice = **f == c;
        *f += twice;
        sp->length = c == 'h' ? (twice ? LEN_HH : LEN_H) : (twice ? LEN_LL : LEN_LONG);
    } else if (c == 'z' || c == 't' || c == 'j') {
        ++*f;
        sp->length = LEN_LONG;
    } else if (c == 'L') {
        ++*f;
        sp->length = LEN_LDOUBLE;
    }
    sp->conversion = **f;
}

/* One conversion; false when the format ended inside it. */
static int convert(struct vorn_sink* s, const char* start, const char** f, va_list* args) {
    struct vorn_spec sp;
    parse_spec(f, &sp, args);
    /* %p, %s and %n take a pointer (a char* is read as the void* it passes
     * as); %c an int, read like %u's. */
    const char c = sp.conversion;
    const void* ptr = c == 'p' || c == 's' || c == 'n' ? va_arg(*args, const void*) : NULL;
    switch (c) {
    case 'd':
    case 'i': {
        const uintmax_t v = integer_argument(&sp, args, 1);
        const int negative = (intmax_t)v < 0;
        put_integer(s, &sp, negative ? 0 - v : v, negative);
        break;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        put_integer(s, &sp, integer_argument(&sp, args, 0), 0);
        break;
    case 'p': {
        if (ptr == NULL) {
            put_text(s, &sp, "(nil)", 5);
        } else {
            put_integer(s, &sp, (uintptr_t)ptr, 0);
        }
        break;
    }
    case 'c': {
        sp.length = LEN_INT;
        const char ch = (char)integer_argument(&sp, args, 0);
        put_text(s, &sp, &ch, 1);
        break;
    }
    case 's': {
        const char* str = (const char*)ptr;
        if (str == NULL) {
            str = sp.precision < 0 || sp.precision >= 6 ? "(null)" : "";
        }
        put_text(s, &sp, str, sp.precision < 0 ? strlen(str) : strnlen(str, (size_t)sp.precision));
        break;
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        vorn_format_float(s, &sp, args);
        break;
    case '%':
        vorn_put(s, "%", 1);
        break;
    case 'n':
        break; /* refused: its pointer is taken, nothing is stored */
    case 0:
        vorn_put(s, start, (size_t)(*f - start));
        return 0;
    default:
        vorn_put(s, start, (size_t)(*f - start) + 1);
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
            vorn_put(s, text, (size_t)(f - text));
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
