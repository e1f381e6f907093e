/* strlen with SSE2, sixteen bytes per compare (and four compares per
 * step). This source and strcmp_sse2.c alone are compiled with the vector
 * registers (the rest of the library has general registers only); every
 * program has its own SSE state, which the scheduler saves and restores.
 *
 * It reads whole aligned 16-byte blocks, some of them past the string's end;
 * an aligned block lies in one page, so no read reaches a page the string
 * does not. */
#include <stdint.h>
#include <string.h>

#include "string_sse2.h"

/* The aligned block that holds s first, without the bytes before s; then
 * block by block to a 64-byte boundary, and from there 64 bytes per step
 * (a NUL in any of four blocks makes their bytewise minimum 0 there) until a
 * step holds a NUL, which the block-by-block walk then finds. */
VORN_WHOLE_BLOCKS size_t strlen(const char* s) {
    const uintptr_t start = (uintptr_t)s;
    const char* p = (const char*)(start & ~(uintptr_t)15);
    const unsigned head = zero_bytes(_mm_load_si128((const __m128i*)p)) >> (start & 15);
    if (head != 0) {
        return (size_t)__builtin_ctz(head);
    }
    for (;;) {
        p += 16;
        if (((uintptr_t)p & 63) == 0) {
            for (;; p += 64) {
                const __m128i* q = (const __m128i*)p;
                const __m128i low = _mm_min_epu8(_mm_load_si128(q), _mm_load_si128(q + 1));
                const __m128i high = _mm_min_epu8(_mm_load_si128(q + 2), _mm_load_si128(q + 3));
                if (zero_bytes(_mm_min_epu8(low, high)) != 0) {
                    break;
                }
            }
        }
        const unsigned mask = zero_bytes(_mm_load_si128((const __m128i*)p));
        if (mask != 0) {
            return (size_t)(p - s) + (size_t)__builtin_ctz(mask);
        }
    }
}
