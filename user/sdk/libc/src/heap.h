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
 * it and giving one back take a constant number of steps. The free block at
 * the end of the region, the top block, stays out of the lists (see
 * heap_state). malloc.c holds the heap; realloc.c uses the same helpers. */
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

/* The heap region a requested size becomes (heap_region.c): rounded up to
 * HEAP_ALIGN, at least one block and the sentinel, at most HEAP_MAX (the
 * allocator would cut a larger region). A constant expression, so the
 * region's array is sized by it; n is an unsigned long long. */
#define HEAP_MIN_REGION (HEAP_MIN_BLOCK + HEAP_HEADER)
#define HEAP_REGION_FOR(n)                                                                         \
    ((n) <= HEAP_MIN_REGION ? (unsigned long long)HEAP_MIN_REGION                                  \
     : (n) >= HEAP_MAX      ? (unsigned long long)HEAP_MAX                                         \
                            : ((n) + HEAP_ALIGN - 1) & ~(unsigned long long)(HEAP_ALIGN - 1))

/* head's low bits; the size is head & HEAP_SIZE_MASK. */
#define HEAP_FREE 1u
#define HEAP_PREV_FREE 2u
#define HEAP_SIZE_MASK (~(size_t)(HEAP_ALIGN - 1))

struct heap_block {
    size_t prev_size; /* the previous block's size, while HEAP_PREV_FREE is set */
    size_t head;      /* size | HEAP_FREE | HEAP_PREV_FREE */
    /* Only while the block is in a list (they lie in the memory handed out): */
    struct heap_block* next_free;
    struct heap_block* prev_free;
};

/* The top block is the free block at the end of the region, just before the
 * sentinel. It stays out of the lists: a request no list can serve is cut
 * from its front, and a block freed next to it joins it, both in a few
 * steps. top == sentinel while it is empty. The block before it is always in
 * use (it would have joined it). */
struct heap_state {
    uint32_t fl_map;               /* bit f: some list of level f holds a block */
    uint8_t sl_map[HEAP_FL_COUNT]; /* bit s of [f]: list [f][s] holds a block */
    struct heap_block* lists[HEAP_FL_COUNT][HEAP_SL_COUNT];
    struct heap_block* first;    /* the first block */
    struct heap_block* top;      /* the top block */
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

/* The block size that serves a request of n bytes (n below HEAP_MAX). */
static inline size_t heap_block_size_for(size_t n) {
    const size_t s = (n + HEAP_HEADER + HEAP_ALIGN - 1) & HEAP_SIZE_MASK;
    return s < HEAP_MIN_BLOCK ? HEAP_MIN_BLOCK : s;
}

/* Puts the free block b of `size` bytes into its list, and takes it out. */
VORN_HIDDEN void heap_insert_free(struct heap_block* b, size_t size);
VORN_HIDDEN void heap_remove_free(struct heap_block* b, size_t size);

/* Makes [b, sentinel) the top block (empty when b is the sentinel). */
static inline void heap_set_top(struct heap_block* b) {
    struct heap_state* h = &vorn_heap_state;
    const size_t size = (size_t)((char*)h->sentinel - (char*)b);
    h->top = b;
    if (size == 0) {
        h->sentinel->head = 0;
        return;
    }
    b->head = size | HEAP_FREE;
    h->sentinel->prev_size = size;
    h->sentinel->head = HEAP_PREV_FREE;
}

/* b, whose neighbour before it is in use, becomes a free block of `size`
 * bytes: part of the top block when that follows, else in its list. */
static inline void heap_release(struct heap_block* b, size_t size) {
    struct heap_block* next = heap_block_at(b, size);
    if (next == vorn_heap_state.top) {
        heap_set_top(b);
        return;
    }
    b->head = size | HEAP_FREE;
    next->prev_size = size;
    next->head |= HEAP_PREV_FREE;
    heap_insert_free(b, size);
}

/* Whether the block at b is free and not the top block. */
static inline int heap_listed_free(const struct heap_block* b) {
    return b != vorn_heap_state.top && (b->head & HEAP_FREE) != 0;
}

/* b, in use and `total` bytes long, keeps its first s bytes; the rest, when
 * it can hold a block, becomes free, joined with a free block after it. */
static inline void heap_split(struct heap_block* b, size_t s, size_t total) {
    struct heap_block* after = heap_block_at(b, total);
    const size_t prev_flag = b->head & HEAP_PREV_FREE;
    if (total - s < HEAP_MIN_BLOCK) {
        b->head = total | prev_flag;
        after->head &= ~(size_t)HEAP_PREV_FREE;
        return;
    }
    size_t rest = total - s;
    if (heap_listed_free(after)) {
        const size_t after_size = heap_block_size(after);
        heap_remove_free(after, after_size);
        rest += after_size;
    }
    b->head = s | prev_flag;
    heap_release(heap_block_at(b, s), rest);
}

/* The block p was handed out in; stops the program on a pointer malloc did
 * not hand out or one already freed (as far as a cheap look can tell). */
VORN_HIDDEN struct heap_block* vorn_heap_block_in_use(void* p);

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
