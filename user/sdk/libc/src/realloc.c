/* realloc, calloc and aligned_alloc, on malloc.c's heap. */
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "heap.h"

#define MAX_REQUEST (HEAP_MAX - 4 * HEAP_ALIGN)

/* Shrinks in place, grows in place into a free block after it (the top block
 * too), and moves only when neither works. */
void* realloc(void* p, size_t n) {
    if (p == NULL) {
        return malloc(n);
    }
    if (n == 0) {
        free(p);
        return NULL;
    }
    struct heap_block* b = vorn_heap_block_in_use(p);
    if (n > MAX_REQUEST) {
        errno = ENOMEM;
        return NULL;
    }
    const size_t s = heap_block_size_for(n);
    const size_t size = heap_block_size(b);
    if (s <= size) {
        heap_split(b, s, size);
        return p;
    }
    struct heap_block* next = heap_block_at(b, size);
    const size_t next_size = heap_block_size(next);
    if ((next->head & HEAP_FREE) && size + next_size >= s) {
        if (next == vorn_heap_state.top) {
            vorn_heap_state.top = vorn_heap_state.sentinel;
        } else {
            heap_remove_free(next, next_size);
        }
        heap_split(b, s, size + next_size);
        return p;
    }
    void* moved = malloc(n);
    if (moved != NULL) {
        memcpy(moved, p, size - HEAP_HEADER);
        free(p);
    }
    return moved;
}

void* calloc(size_t count, size_t size) {
    size_t n;
    if (__builtin_mul_overflow(count, size, &n)) {
        errno = ENOMEM;
        return NULL;
    }
    void* p = malloc(n);
    if (p != NULL) {
        memset(p, 0, n);
    }
    return p;
}

/* Takes a block with room for the alignment, gives the part before the
 * aligned address back as a free block of its own (at least HEAP_MIN_BLOCK,
 * hence the slack) and trims the end. */
void* aligned_alloc(size_t alignment, size_t n) {
    if (alignment <= HEAP_ALIGN) {
        return malloc(n);
    }
    if ((alignment & (alignment - 1)) != 0) {
        errno = EINVAL;
        return NULL;
    }
    if (alignment > MAX_REQUEST / 2 || n > MAX_REQUEST / 2) {
        errno = ENOMEM;
        return NULL;
    }
    char* p = (char*)malloc(n + alignment + HEAP_MIN_BLOCK);
    if (p == NULL || ((uintptr_t)p & (alignment - 1)) == 0) {
        return p == NULL ? NULL : realloc(p, n);
    }
    char* aligned = (char*)(((uintptr_t)p + HEAP_MIN_BLOCK + alignment - 1) & ~(alignment - 1));
    struct heap_block* lead = (struct heap_block*)(p - HEAP_HEADER);
    struct heap_block* b = (struct heap_block*)(aligned - HEAP_HEADER);
    const size_t lead_size = (size_t)(aligned - p);
    b->head = heap_block_size(lead) - lead_size;
    lead->head = lead_size | (lead->head & HEAP_PREV_FREE);
    free(p);
    heap_split(b, heap_block_size_for(n), heap_block_size(b));
    return aligned;
}
