/* intmax_t's functions: on x86-64 intmax_t is long, so they are long's. */
#include <inttypes.h>
#include <stdlib.h>

_Static_assert(sizeof(intmax_t) == sizeof(long), "intmax_t is long");

intmax_t imaxabs(intmax_t v) { return v < 0 ? -v : v; }

imaxdiv_t imaxdiv(intmax_t num, intmax_t den) {
    const imaxdiv_t r = {num / den, num % den};
    return r;
}

intmax_t strtoimax(const char* s, char** end, int base) { return strtol(s, end, base); }

uintmax_t strtoumax(const char* s, char** end, int base) { return strtoul(s, end, base); }
