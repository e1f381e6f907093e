/* Text to integers: strtol and its family, atoi, atol, atoll. */
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>

/* The value of digit c in bases up to 36, or 36 for anything else. */
static unsigned digit_value(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    return 36;
}

/* What one conversion read: the magnitude (at most limit, else clamped to
 * it with overflow set), the sign, and where the number ended. */
struct parsed {
    unsigned long long magnitude;
    int negative;
    int overflow;
};

/* Leading white space, an optional sign, "0x"/"0X" in base 16 or 0, then
 * digits of the base (0: 16 after "0x", 8 after a leading 0, else 10). With
 * no digits, *end is s and the value 0; a base outside 2..36 is EINVAL. */
static struct parsed parse(const char* s, char** end, int base, unsigned long long limit) {
    struct parsed r = {0, 0, 0};
    const char* p = s;
    if (end != NULL) {
        *end = (char*)s;
    }
    if (base < 0 || base == 1 || base > 36) {
        errno = EINVAL;
        return r;
    }
    while (isspace((unsigned char)*p)) {
        ++p;
    }
    if (*p == '+' || *p == '-') {
        r.negative = *p == '-';
        ++p;
    }
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        digit_value((unsigned char)p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = *p == '0' ? 8 : 10;
    }
    const char* digits = p;
    unsigned d;
    while ((d = digit_value((unsigned char)*p)) < (unsigned)base) {
        if (r.magnitude > (limit - d) / (unsigned)base) {
            r.overflow = 1;
        } else {
            r.magnitude = r.magnitude * (unsigned)base + d;
        }
        ++p;
    }
    if (p == digits) {
        r.negative = 0;
        return r;
    }
    if (r.overflow) {
        r.magnitude = limit;
        errno = ERANGE;
    }
    if (end != NULL) {
        *end = (char*)p;
    }
    return r;
}

/* A signed result between -(max + 1) and max. */
static long long signed_result(struct parsed r, long long max) {
    if (r.negative) {
        return r.magnitude == (unsigned long long)max + 1 ? -max - 1 : -(long long)r.magnitude;
    }
    return (long long)r.magnitude;
}

/* Unsigned results wrap a minus sign around, as the standard asks. */
static unsigned long long unsigned_result(struct parsed r) {
    return r.negative && !r.overflow ? 0 - r.magnitude : r.magnitude;
}

long long strtoll(const char* s, char** end, int base) {
    struct parsed r = parse(s, end, base, (unsigned long long)LLONG_MAX + 1);
    if (r.overflow || (!r.negative && r.magnitude > (unsigned long long)LLONG_MAX)) {
        errno = ERANGE;
        return r.negative ? LLONG_MIN : LLONG_MAX;
    }
    return signed_result(r, LLONG_MAX);
}

long strtol(const char* s, char** end, int base) {
    struct parsed r = parse(s, end, base, (unsigned long long)LONG_MAX + 1);
    if (r.overflow || (!r.negative && r.magnitude > (unsigned long long)LONG_MAX)) {
        errno = ERANGE;
        return r.negative ? LONG_MIN : LONG_MAX;
    }
    return (long)signed_result(r, LONG_MAX);
}

unsigned long long strtoull(const char* s, char** end, int base) {
    return unsigned_result(parse(s, end, base, ULLONG_MAX));
}

unsigned long strtoul(const char* s, char** end, int base) {
    return (unsigned long)unsigned_result(parse(s, end, base, ULONG_MAX));
}

int atoi(const char* s) { return (int)strtol(s, NULL, 10); }
long atol(const char* s) { return strtol(s, NULL, 10); }
long long atoll(const char* s) { return strtoll(s, NULL, 10); }
