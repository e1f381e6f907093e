/* malloc, free, realloc, calloc and aligned_alloc over the heap region (the
 * layout and the lists are described in heap.h). */
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "heap.h"

struct heap_state vorn_heap_state;
#define H vorn_heap_state

/* Requests above this fail at once; it keeps the size arithmetic below from
 * overflowing. */
#define MAX_REQUEST (HEAP_MAX - 4 * HEAP_ALIGN)

/* The block size that serves a request of n bytes (n <= MAX_REQUEST). */
static size_t block_size_for(size_t n) {
    const size_t s = (n + HEAP_HEADER + HEAP_ALIGN - 1) & HEAP_SIZE_MASK;
    return s < HEAP_MIN_BLOCK ? HEAP_MIN_BLOCK : s;
}

static struct heap_block* header_of(void* p) {
    return (struct heap_block*)((char*)p - HEAP_HEADER);
}

static void mark_list(unsigned fl, unsigned sl) {
    H.fl_map |= 1u << fl;
    H.sl_map[fl] |= (uint8_t)(1u << sl);
}

static void unmark_list(unsigned fl, unsigned sl) {
    H.sl_map[fl] &= (uint8_t) ~(1u << sl);
    if (H.sl_map[fl] == 0) {
        H.fl_map &= ~(1u << fl);
    }
}

static void insert_free(struct heap_block* b, size_t size) {
    unsigned fl, sl;
    heap_class(size, &fl, &sl);
    struct heap_block* head = H.lists[fl][sl];
    b->next_free = head;
    b->prev_free = NULL;
    if (head != NULL) {
        head->prev_free = b;
    }
    H.lists[fl][sl] = b;
    mark_list(fl, sl);
}

static void remove_free(struct heap_block* b, size_t size) {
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
        unmark_list(fl, sl);
    }
}

/* A free block of at least s bytes, taken off its list; NULL if none. The
 * bitmaps give the first non-empty list whose every block fits (the request
 * rounded up to the next class); only when there is none is s's own class
 * searched block by block, so a block that fits is always found. */
static struct heap_block* take(size_t s) {
    size_t rounded = s;
    if (s >= HEAP_SMALL) {
        rounded += ((size_t)1 << (63u - (unsigned)__builtin_clzl(s) - HEAP_SL_BITS)) - 1;
    }
    unsigned fl, sl;
    heap_class(rounded, &fl, &sl);
    if (fl < HEAP_FL_COUNT) {
        unsigned sl_bits = H.sl_map[fl] & (~0u << sl);
        if (sl_bits == 0) {
            const uint32_t fl_bits = H.fl_map & (~0u << (fl + 1));
            if (fl_bits != 0) {
                fl = (unsigned)__builtin_ctz(fl_bits);
                sl_bits = H.sl_map[fl];
            }
        }
        if (sl_bits != 0) {
            sl = (unsigned)__builtin_ctz(sl_bits);
            struct heap_block* b = H.lists[fl][sl];
            struct heap_block* next = b->next_free;
            H.lists[fl][sl] = next;
            if (next != NULL) {
                next->prev_free = NULL;
            } else {
                unmark_list(fl, sl);
            }
            return b;
        }
    }
    heap_class(s, &fl, &sl);
    for (struct heap_block* b = H.lists[fl][sl]; b != NULL; b = b->next_free) {
        if (heap_block_size(b) >= s) {
            remove_free(b, heap_block_size(b));
            return b;
        }
    }
    return NULL;
}

/* b, in use and `total` bytes long, keeps its first s bytes; the rest, when
 * it can hold a block, becomes a free block, merged with a free block after
 * it. */
static void trim(struct heap_block* b, size_t s, size_t total) {
    struct heap_block* after = heap_block_at(b, total);
    const size_t prev_flag = b->head & HEAP_PREV_FREE;
    if (total - s < HEAP_MIN_BLOCK) {
        b->head = total | prev_flag;
        after->head &= ~(size_t)HEAP_PREV_FREE;
        return;
    }
    size_t rest_size = total - s;
    if (after->head & HEAP_FREE) {
        const size_t after_size = heap_block_size(after);
        remove_free(after, after_size);
        rest_size += after_size;
        after = heap_block_at(b, s + rest_size);
    }
    b->head = s | prev_flag;
    struct heap_block* rest = heap_block_at(b, s);
    rest->head = rest_size | HEAP_FREE;
    after->prev_size = rest_size;
    after->head |= HEAP_PREV_FREE;
    insert_free(rest, rest_size);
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
    struct heap_block* first = (struct heap_block*)lo;
    const size_t first_size = hi - HEAP_HEADER - lo;
    first->head = first_size | HEAP_FREE;
    H.first = first;
    H.sentinel = heap_block_at(first, first_size);
    H.sentinel->prev_size = first_size;
    H.sentinel->head = HEAP_PREV_FREE;
    insert_free(first, first_size);
}

static void fail_no_memory(void) { errno = ENOMEM; }

void* malloc(size_t n) {
    if (!H.started) {
        vorn_heap_init(__vorn_heap, __vorn_heap_size);
    }
    if (n > MAX_REQUEST) {
        fail_no_memory();
        return NULL;
    }
    const size_t s = block_size_for(n);
    struct heap_block* b = take(s);
    if (b == NULL) {
        fail_no_memory();
        return NULL;
    }
    b->head &= ~(size_t)HEAP_FREE;
    trim(b, s, heap_block_size(b));
    return (char*)b + HEAP_HEADER;
}

/* The block p was handed out in; stops the program on a pointer malloc did
 * not hand out or one already freed (as far as a cheap look can tell). */
static struct heap_block* block_in_use(void* p) {
    struct heap_block* b = header_of(p);
    if (b < H.first || b >= H.sentinel || ((uintptr_t)p & (HEAP_ALIGN - 1)) != 0 ||
        (b->head & HEAP_FREE) != 0) {
        vorn_fatal("free: not a block in use\r\n");
    }
    return b;
}

void free(void* p) {
    if (p == NULL) {
        return;
    }
    struct heap_block* b = block_in_use(p);
    const size_t head = b->head;
    size_t size = head & HEAP_SIZE_MASK;
    struct heap_block* next = heap_block_at(b, size);
    if (next->head & HEAP_FREE) {
        const size_t next_size = heap_block_size(next);
        remove_free(next, next_size);
        size += next_size;
        next = heap_block_at(b, size);
    }
    if (head & HEAP_PREV_FREE) {
        const size_t prev_size = b->prev_size;
        b = (struct heap_block*)((char*)b - prev_size);
        remove_free(b, prev_size);
        size += prev_size;
    }
    b->head = size | HEAP_FREE;
    next->prev_size = size;
    next->head |= HEAP_PREV_FREE;
    insert_free(b, size);
}

void* realloc(void* p, size_t n) {
    if (p == NULL) {
        return malloc(n);
    }
    if (n == 0) {
        free(p);
        return NULL;
    }
    struct heap_block* b = block_in_use(p);
    if (n > MAX_REQUEST) {
        fail_no_memory();
        return NULL;
    }
    const size_t s = block_size_for(n);
    const size_t size = heap_block_size(b);
    if (s <= size) {
        trim(b, s, size);
        return p;
    }
    struct heap_block* next = heap_block_at(b, size);
    if ((next->head & HEAP_FREE) && size + heap_block_size(next) >= s) {
        const size_t next_size = heap_block_size(next);
        remove_free(next, next_size);
        trim(b, s, size + next_size);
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
        fail_no_memory();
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
        fail_no_memory();
        return NULL;
    }
    char* p = (char*)malloc(n + alignment + HEAP_MIN_BLOCK);
    if (p == NULL || ((uintptr_t)p & (alignment - 1)) == 0) {
        return p == NULL ? NULL : realloc(p, n);
    }
    char* aligned = (char*)(((uintptr_t)p + HEAP_MIN_BLOCK + alignment - 1) & ~(alignment - 1));
    struct heap_block* lead = header_of(p);
    struct heap_block* b = header_of(aligned);
    const size_t lead_size = (size_t)(aligned - p);
    const size_t total = heap_block_size(lead) - lead_size;
    b->head = total;
    lead->head = lead_size | (lead->head & HEAP_PREV_FREE);
    free(p);
    trim(b, block_size_for(n), heap_block_size(b));
    return aligned;
}
