/* malloc and free over the heap region (the layout, the lists and the top
 * block are described in heap.h; realloc.c has the rest of the family). */
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "heap.h"

struct heap_state vorn_heap_state;
#define H vorn_heap_state

/* Requests above this fail at once; it keeps the size arithmetic from
 * overflowing. */
#define MAX_REQUEST (HEAP_MAX - 4 * HEAP_ALIGN)

static void unmark(unsigned fl, unsigned sl) {
    H.sl_map[fl] &= (uint8_t) ~(1u << sl);
    if (H.sl_map[fl] == 0) {
        H.fl_map &= ~(1u << fl);
    }
}

void heap_insert_free(struct heap_block* b, size_t size) {
    unsigned fl, sl;
    heap_class(size, &fl, &sl);
    struct heap_block* first = H.lists[fl][sl];
    b->next_free = first;
    b->prev_free = NULL;
    if (first != NULL) {
        first->prev_free = b;
    }
    H.lists[fl][sl] = b;
    H.fl_map |= 1u << fl;
    H.sl_map[fl] |= (uint8_t)(1u << sl);
}

void heap_remove_free(struct heap_block* b, size_t size) {
    struct heap_block* next = b->next_free;
    struct heap_block* prev = b->prev_free;
    if (next != NULL) {
        next->prev_free = prev;
    }
    if (prev != NULL) {
        prev->next_free = next;
        return;
    }
    unsigned fl, sl;
    heap_class(size, &fl, &sl);
    H.lists[fl][sl] = next;
    if (next == NULL) {
        unmark(fl, sl);
    }
}

/* Takes the first block of a list that every block fits in (the request
 * rounded up to the next class), found through the bitmaps; NULL if no such
 * list holds one. */
static struct heap_block* take_fitting(size_t s) {
    size_t rounded = s;
    if (s >= HEAP_SMALL) {
        rounded += ((size_t)1 << (63u - (unsigned)__builtin_clzl(s) - HEAP_SL_BITS)) - 1;
    }
    unsigned fl, sl;
    heap_class(rounded, &fl, &sl);
    if (fl >= HEAP_FL_COUNT) {
        return NULL;
    }
    unsigned sl_bits = H.sl_map[fl] & (~0u << sl);
    if (sl_bits == 0) {
        const uint32_t fl_bits = H.fl_map & (~0u << (fl + 1));
        if (fl_bits == 0) {
            return NULL;
        }
        fl = (unsigned)__builtin_ctz(fl_bits);
        sl_bits = H.sl_map[fl];
    }
    sl = (unsigned)__builtin_ctz(sl_bits);
    /* The list's first block: its class is known, so it comes off here. */
    struct heap_block* b = H.lists[fl][sl];
    struct heap_block* next = b->next_free;
    H.lists[fl][sl] = next;
    if (next != NULL) {
        next->prev_free = NULL;
    } else {
        unmark(fl, sl);
    }
    return b;
}

/* The last resort: a block of s's own class that is large enough (the lists
 * above it and the top block had none), so a request fails only when no
 * free block can hold it. */
static struct heap_block* take_any(size_t s) {
    unsigned fl, sl;
    heap_class(s, &fl, &sl);
    if (fl >= HEAP_FL_COUNT) {
        return NULL;
    }
    for (struct heap_block* b = H.lists[fl][sl]; b != NULL; b = b->next_free) {
        if (heap_block_size(b) >= s) {
            heap_remove_free(b, heap_block_size(b));
            return b;
        }
    }
    return NULL;
}

void vorn_heap_init(void* base, size_t size) {
    memset(&H, 0, sizeof H);
    H.started = 1;
    const uintptr_t lo = ((uintptr_t)base + HEAP_ALIGN - 1) & HEAP_SIZE_MASK;
    uintptr_t hi = ((uintptr_t)base + size) & HEAP_SIZE_MASK;
    if (hi < lo + HEAP_MIN_BLOCK + HEAP_HEADER) {
        return; /* no room for one block: every request fails */
    }
    if (hi - lo > HEAP_MAX) {
        hi = lo + HEAP_MAX;
    }
    H.first = (struct heap_block*)lo;
    H.sentinel = (struct heap_block*)(hi - HEAP_HEADER);
    heap_set_top(H.first);
}

void* malloc(size_t n) {
    if (!H.started) {
        vorn_heap_init(__vorn_heap, __vorn_heap_size);
    }
    if (n > MAX_REQUEST) {
        errno = ENOMEM;
        return NULL;
    }
    const size_t s = heap_block_size_for(n);
    struct heap_block* b = H.fl_map != 0 ? take_fitting(s) : NULL;
    if (b == NULL) {
        if ((size_t)((char*)H.sentinel - (char*)H.top) >= s) {
            /* The top block; heap_split gives back what is not needed. */
            b = H.top;
            H.top = H.sentinel;
        } else {
            b = take_any(s);
            if (b == NULL) {
                errno = ENOMEM;
                return NULL;
            }
        }
    }
    b->head &= ~(size_t)HEAP_FREE;
    heap_split(b, s, heap_block_size(b));
    return (char*)b + HEAP_HEADER;
}

struct heap_block* vorn_heap_block_in_use(void* p) {
    struct heap_block* b = (struct heap_block*)((char*)p - HEAP_HEADER);
    if (b < H.first || b >= H.top || ((uintptr_t)p & (HEAP_ALIGN - 1)) != 0 ||
        (b->head & HEAP_FREE) != 0) {
        vorn_fatal("free: not a block in use\r\n");
    }
    return b;
}

void free(void* p) {
    if (p == NULL) {
        return;
    }
    struct heap_block* b = vorn_heap_block_in_use(p);
    const size_t head = b->head;
    size_t size = head & HEAP_SIZE_MASK;
    struct heap_block* next = heap_block_at(b, size);
    if (heap_listed_free(next)) {
        const size_t next_size = heap_block_size(next);
        heap_remove_free(next, next_size);
        size += next_size;
    }
    if (head & HEAP_PREV_FREE) {
        const size_t prev_size = b->prev_size;
        b = (struct heap_block*)((char*)b - prev_size);
        heap_remove_free(b, prev_size);
        size += prev_size;
    }
    heap_release(b, size);
}
