/* string_sse2.h: what the SSE2 string functions (strlen_sse2.c,
 * strcmp_sse2.c) share. They read whole 16-byte blocks, some of them past a
 * string's end but never into a page the string does not reach; the host
 * build's AddressSanitizer would call such reads overflows, so it does not
 * look at the functions marked VORN_WHOLE_BLOCKS. */
#ifndef VORN_LIBC_STRING_SSE2_H
#define VORN_LIBC_STRING_SSE2_H

#include <emmintrin.h>

#ifdef VORN_LIBC_HOST
#define VORN_WHOLE_BLOCKS __attribute__((no_sanitize("address")))
#else
#define VORN_WHOLE_BLOCKS
#endif

/* Bit i set for each byte i of the block that is 0. */
VORN_WHOLE_BLOCKS static inline unsigned zero_bytes(__m128i block) {
    return (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128()));
}

#endif
