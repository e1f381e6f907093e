/* Quotient and remainder in one call: the quotient truncated toward zero,
 * the remainder with the dividend's sign, as C's / and % give them. */
#include <stdlib.h>

div_t div(int num, int den) {
    const div_t r = {num / den, num % den};
    return r;
}

ldiv_t ldiv(long num, long den) {
    const ldiv_t r = {num / den, num % den};
    return r;
}

lldiv_t lldiv(long long num, long long den) {
    const lldiv_t r = {num / den, num % den};
    return r;
}
