/* strcmp with SSE2, sixteen bytes per compare (and four compares per
 * step); compiled with the vector registers, as strlen_sse2.c.
 *
 * It reads whole 16-byte blocks (aligned in the first string, not in the
 * second), some of them past the strings' ends, but never across the next
 * page boundary of either string: it approaches those a byte at a time. */
#include <stdint.h>
#include <string.h>

#include "string_sse2.h"

#define VORN_PAGE 4096u

/* Bytewise: a's byte where it equals b's, else 0; so a 0 byte marks where
 * the strings differ or a ends. The first form takes any two addresses, the
 * second an aligned a (read by the compares themselves). */
VORN_WHOLE_BLOCKS static inline __m128i same_or_zero(const char* a, const char* b) {
    const __m128i x = _mm_loadu_si128((const __m128i*)a);
    const __m128i y = _mm_loadu_si128((const __m128i*)b);
    return _mm_min_epu8(x, _mm_cmpeq_epi8(x, y));
}

VORN_WHOLE_BLOCKS static inline __m128i same_or_zero_aligned(const char* a, const char* b) {
    /* Written out, because compilers load a's block once into a register
     * rather than read it twice in the compares: one instruction more. */
    __m128i y;
    __asm__("movdqu %2, %0\n\t"
            "pcmpeqb %1, %0\n\t"
            "pminub %1, %0"
            : "=&x"(y)
            : "m"(*(const __m128i*)a), "m"(*(const __m128i*)b));
    return y;
}

static inline int byte_difference(const char* a, const char* b, size_t i) {
    return (int)(unsigned char)a[i] - (int)(unsigned char)b[i];
}

/* The bytes from p to the end of its page. */
static inline size_t page_room(const char* p) {
    return VORN_PAGE - ((uintptr_t)p & (VORN_PAGE - 1));
}

/* The place of the first difference or end in the 64 bytes at a and b,
 * which hold one; kept out of line, as it runs once, after the loop. */
VORN_WHOLE_BLOCKS __attribute__((noinline)) static size_t first_stop_of_64(const char* a,
                                                                           const char* b) {
    const uint64_t bits = (uint64_t)zero_bytes(same_or_zero(a, b)) |
                          (uint64_t)zero_bytes(same_or_zero(a + 16, b + 16)) << 16 |
                          (uint64_t)zero_bytes(same_or_zero(a + 32, b + 32)) << 32 |
                          (uint64_t)zero_bytes(same_or_zero(a + 48, b + 48)) << 48;
    return (size_t)__builtin_ctzll(bits);
}

/* a's blocks are read aligned: the first 16 bytes at once where neither
 * string is that near a page end, then a byte at a time up to a's next
 * 16-byte boundary (a near its page end, or after b's page end). */
VORN_WHOLE_BLOCKS int strcmp(const char* a, const char* b) {
    size_t i = 0;
    if (page_room(a) >= 16 && page_room(b) >= 16) {
        const unsigned mask = zero_bytes(same_or_zero(a, b));
        if (mask != 0) {
            return byte_difference(a, b, (size_t)__builtin_ctz(mask));
        }
        i = 16 - ((uintptr_t)a & 15);
    }
    for (;;) {
        for (; ((uintptr_t)(a + i) & 15) != 0; ++i) {
            if (a[i] != b[i] || a[i] == 0) {
                return byte_difference(a, b, i);
            }
        }
        /* Up to the nearer of the two strings' next page ends. */
        const size_t room_a = page_room(a + i);
        const size_t room_b = page_room(b + i);
        const size_t end = i + (room_a < room_b ? room_a : room_b);
        for (size_t groups = (end - i) / 64; groups > 0; --groups, i += 64) {
            const __m128i low = _mm_min_epu8(same_or_zero_aligned(a + i, b + i),
                                             same_or_zero_aligned(a + i + 16, b + i + 16));
            const __m128i high = _mm_min_epu8(same_or_zero_aligned(a + i + 32, b + i + 32),
                                              same_or_zero_aligned(a + i + 48, b + i + 48));
            if (zero_bytes(_mm_min_epu8(low, high)) != 0) {
                return byte_difference(a, b, i + first_stop_of_64(a + i, b + i));
            }
        }
        for (; i + 16 <= end; i += 16) {
            const unsigned mask = zero_bytes(same_or_zero_aligned(a + i, b + i));
            if (mask != 0) {
                return byte_difference(a, b, i + (size_t)__builtin_ctz(mask));
            }
        }
        for (; i < end; ++i) {
            if (a[i] != b[i] || a[i] == 0) {
                return byte_difference(a, b, i);
            }
        }
    }
}
