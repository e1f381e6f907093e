/* memcmp and memchr with SSE2, sixteen bytes per compare; compiled with the
 * vector registers, as strlen_sse2.c. Both know the length, so they read
 * only the n bytes they are given: blocks while sixteen remain, then the
 * rest a byte at a time. */
#include <stdint.h>
#include <string.h>

#include "string_sse2.h"

int memcmp(const void* a, const void* b, size_t n) {
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i same = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(x + i)),
                                            _mm_loadu_si128((const __m128i*)(y + i)));
        const unsigned differ = ~(unsigned)_mm_movemask_epi8(same) & 0xffffu;
        if (differ != 0) {
            i += (size_t)__builtin_ctz(differ);
            return x[i] < y[i] ? -1 : 1;
        }
    }
    for (; i < n; ++i) {
        if (x[i] != y[i]) {
            return x[i] < y[i] ? -1 : 1;
        }
    }
    return 0;
}

void* memchr(const void* s, int c, size_t n) {
    const unsigned char* p = (const unsigned char*)s;
    const unsigned char byte = (unsigned char)c;
    const __m128i wanted = _mm_set1_epi8((char)byte);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const unsigned found = (unsigned)_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(p + i)), wanted));
        if (found != 0) {
            return (void*)(p + i + __builtin_ctz(found));
        }
    }
    for (; i < n; ++i) {
        if (p[i] == byte) {
            return (void*)(p + i);
        }
    }
    return NULL;
}
