/* heap.h: the layout of malloc's heap, shared by malloc.c and the check the
 * host tests run over it (heap_check.c).
 *
 * The heap is one region cut into blocks that follow each other without gaps
 * and end at a sentinel header (size 0, in use). A block starts with a
 * 16-byte header; the memory malloc hands out follows it, so it is 16-byte
 * aligned like the block. Block sizes are multiples of 16, at least
 * HEAP_MIN_BLOCK. Two free blocks are never neighbours: free merges a block
 * with its free neighbours at once.
 *
 * Free blocks sit in segregated lists (two-level segregated fit): the first
 * level is the power of two below the size, the second splits that range into
 * HEAP_SL_COUNT equal classes; below HEAP_SMALL every class is 16 bytes wide.
 * Bitmaps tell which lists hold blocks, so finding a block that fits, taking
 * it and giving one back take a constant number of steps. */
#ifndef VORN_LIBC_HEAP_H
#define VORN_LIBC_HEAP_H

#include <stddef.h>
#include <stdint.h>

#include "libc_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HEAP_ALIGN 16
#define HEAP_HEADER 16
#define HEAP_MIN_BLOCK 32
#define HEAP_SL_BITS 3
#define HEAP_SL_COUNT (1u << HEAP_SL_BITS)
#define HEAP_SMALL_SHIFT 7 /* HEAP_SMALL = HEAP_SL_COUNT classes of HEAP_ALIGN */
#define HEAP_SMALL (1u << HEAP_SMALL_SHIFT)
/* Blocks stay below 2^HEAP_MAX_SHIFT bytes (1 GiB); a larger region is cut. */
#define HEAP_MAX_SHIFT 30
#define HEAP_FL_COUNT (HEAP_MAX_SHIFT - HEAP_SMALL_SHIFT + 1)
#define HEAP_MAX ((size_t)1 << HEAP_MAX_SHIFT)

/* head's low bits; the size is head & HEAP_SIZE_MASK. */
#define HEAP_FREE 1u
#define HEAP_PREV_FREE 2u
#define HEAP_SIZE_MASK (~(size_t)(HEAP_ALIGN - 1))

struct heap_block {
    size_t prev_size; /* the previous block's size, while HEAP_PREV_FREE is set */
    size_t head;      /* size | HEAP_FREE | HEAP_PREV_FREE */
    /* Only while the block is free (they lie in the memory handed out): */
    struct heap_block* next_free;
    struct heap_block* prev_free;
};

struct heap_state {
    uint32_t fl_map;               /* bit f: some list of level f holds a block */
    uint8_t sl_map[HEAP_FL_COUNT]; /* bit s of [f]: list [f][s] holds a block */
    struct heap_block* lists[HEAP_FL_COUNT][HEAP_SL_COUNT];
    struct heap_block* first;    /* the first block */
    struct heap_block* sentinel; /* the header that ends the region */
    int started;
};

extern struct heap_state vorn_heap_state VORN_HIDDEN;

static inline size_t heap_block_size(const struct heap_block* b) {
    return b->head & HEAP_SIZE_MASK;
}

static inline struct heap_block* heap_block_at(struct heap_block* b, size_t offset) {
    return (struct heap_block*)((char*)b + offset);
}

/* The list a free block of `size` bytes belongs in. */
static inline void heap_class(size_t size, unsigned* fl, unsigned* sl) {
    if (size < HEAP_SMALL) {
        *fl = 0;
        *sl = (unsigned)(size / HEAP_ALIGN);
        return;
    }
    const unsigned f = 63u - (unsigned)__builtin_clzl(size);
    *fl = f - (HEAP_SMALL_SHIFT - 1);
    *sl = (unsigned)(size >> (f - HEAP_SL_BITS)) & (HEAP_SL_COUNT - 1);
}

/* What the host tests learn from walking the heap. */
struct heap_report {
    const char* fault; /* NULL when every invariant holds */
    size_t blocks;
    size_t free_blocks;
    size_t free_bytes;
    size_t largest_free;
};

/* Walks every block and every list and checks the invariants above. */
VORN_HIDDEN struct heap_report vorn_heap_check(void);

#ifdef __cplusplus
}
#endif

#endif
