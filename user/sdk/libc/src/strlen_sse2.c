/* strlen with SSE2, sixteen bytes per compare (and four compares per
 * step). This source and strcmp_sse2.c alone are compiled with the vector
 * registers (the rest of the library has general registers only); every
 * program has its own SSE state, which the scheduler saves and restores.
 *
 * It reads whole aligned 16-byte blocks, some of them past the string's end;
 * an aligned block lies in one page, so no read reaches a page the string
 * does not. The host build's AddressSanitizer would call such reads
 * overflows, so it does not look at this function. */
#include <emmintrin.h>
#include <stdint.h>
#include <string.h>

#ifdef VORN_LIBC_HOST
#define VORN_WHOLE_BLOCKS __attribute__((no_sanitize("address")))
#else
#define VORN_WHOLE_BLOCKS
#endif

/* Bit i set for each byte i of the block that is 0. */
VORN_WHOLE_BLOCKS static inline unsigned zero_bytes(__m128i block) {
    return (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128()));
}

/* Bit i set for each byte i of the 64 bytes at p (64-byte aligned) that is
 * 0; apart, so that the loop below keeps none of its blocks for it. */
VORN_WHOLE_BLOCKS __attribute__((noinline)) static uint64_t zero_bits_of_64(const char* p) {
    const __m128i* q = (const __m128i*)p;
    return (uint64_t)zero_bytes(_mm_load_si128(q)) |
           (uint64_t)zero_bytes(_mm_load_si128(q + 1)) << 16 |
           (uint64_t)zero_bytes(_mm_load_si128(q + 2)) << 32 |
           (uint64_t)zero_bytes(_mm_load_si128(q + 3)) << 48;
}

/* The aligned 64 bytes around s first, without the bytes before s; then 64
 * at a time: a NUL in any of the four blocks makes their bytewise minimum 0
 * there. */
VORN_WHOLE_BLOCKS size_t strlen(const char* s) {
    const uintptr_t start = (uintptr_t)s;
    const char* p = (const char*)(start & ~(uintptr_t)63);
    const uint64_t head = zero_bits_of_64(p) >> (start & 63);
    if (head != 0) {
        return (size_t)__builtin_ctzll(head);
    }
    for (p += 64;; p += 64) {
        const __m128i* q = (const __m128i*)p;
        const __m128i low = _mm_min_epu8(_mm_load_si128(q), _mm_load_si128(q + 1));
        const __m128i high = _mm_min_epu8(_mm_load_si128(q + 2), _mm_load_si128(q + 3));
        if (zero_bytes(_mm_min_epu8(low, high)) != 0) {
            return (size_t)(p - s) + (size_t)__builtin_ctzll(zero_bits_of_64(p));
        }
    }
}
