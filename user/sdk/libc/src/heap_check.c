/* The heap's invariants, checked by walking it (for the host tests; no
 * program links this member). */
#include "heap.h"

/* Checks the heap in two passes that stop at the first broken invariant and describe it in the
   report. The first walks the blocks by address and counts the free ones; the second walks the
   lists and compares them with the bitmaps and that count. The order matters, since the second
   pass uses the count to bound its walk. */
#define H vorn_heap_state

static struct heap_report fault(struct heap_report r, const char* what) {
    r.fault = what;
    return r;
}

/* Every block in address order: sizes, flags, neighbours. */
static struct heap_report walk_blocks(void) {
    struct heap_report r = {NULL, 0, 0, 0, 0};
    /* With no first block there is nothing to walk, so the report stays all zero. */
    if (H.first == NULL) {
        return r;
    }
    int prev_free = 0;
    size_t prev_size = 0;
    struct heap_block* b = H.first;
    while (b != H.sentinel) {
        /* A damaged size can step over the sentinel, which the loop's inequality test alone would
           miss. */
        if (b > H.sentinel) {
            return fault(r, "a block runs past the end of the heap");
        }
        const size_t size = heap_block_size(b);
        const int is_free = (b->head & HEAP_FREE) != 0;
        /* This also stops a size of 0, which would keep the walk on the same block forever. */
        if (size < HEAP_MIN_BLOCK) {
            return fault(r, "a block is smaller than the least block");
        }
        if (((b->head & HEAP_PREV_FREE) != 0) != prev_free) {
            return fault(r, "a block's PREV_FREE does not match its neighbour");
        }
        /* prev_size is compared only after a free block, as it has no meaning otherwise. */
        if (prev_free && b->prev_size != prev_size) {
            return fault(r, "a block's prev_size does not match its free neighbour");
        }
        if (prev_free && is_free) {
            return fault(r, "two free blocks are neighbours");
        }
        ++r.blocks;
        if (is_free) {
            ++r.free_blocks;
            r.free_bytes += size;
            if (size > r.largest_free) {
                r.largest_free = size;
            }
        }
        prev_free = is_free;
        prev_size = size;
        b = heap_block_at(b, size);
    }
    if (((b->head & HEAP_PREV_FREE) != 0) != prev_free || heap_block_size(b) != 0 ||
        (b->head & HEAP_FREE) != 0) {
        return fault(r, "the sentinel is damaged");
    }
    if (prev_free && b->prev_size != prev_size) {
        return fault(r, "the sentinel's prev_size does not match");
    }
    const int top_empty = H.top == H.sentinel;
    if (!top_empty && (H.top->head & HEAP_FREE) == 0) {
        return fault(r, "the top block is not free");
    }
    if (!top_empty && heap_block_at(H.top, heap_block_size(H.top)) != H.sentinel) {
        return fault(r, "the top block does not end at the sentinel");
    }
    if (top_empty && prev_free) {
        return fault(r, "a free block at the end is not the top block");
    }
    return r;
}

struct heap_report vorn_heap_check(void) {
    struct heap_report r = walk_blocks();
    if (r.fault != NULL) {
        return r;
    }
    size_t listed = 0;
    for (unsigned fl = 0; fl < HEAP_FL_COUNT; ++fl) {
        if (((H.fl_map >> fl) & 1u) != (H.sl_map[fl] != 0)) {
            return fault(r, "the first-level bitmap does not match the second");
        }
        for (unsigned sl = 0; sl < HEAP_SL_COUNT; ++sl) {
            struct heap_block* b = H.lists[fl][sl];
            if (((H.sl_map[fl] >> sl) & 1u) != (b != NULL)) {
                return fault(r, "a second-level bitmap does not match its list");
            }
            struct heap_block* prev = NULL;
            for (; b != NULL; prev = b, b = b->next_free) {
                unsigned f, s;
                heap_class(heap_block_size(b), &f, &s);
                /* The class is recomputed from the size: 208 bytes gives level 1, and 208 >> 4 =
                   13, masked with 7, gives list 5. */
                if ((b->head & HEAP_FREE) == 0 || f != fl || s != sl || b->prev_free != prev ||
                    b == H.top) {
                    return fault(r, "a list holds a block that does not belong there");
                }
                /* The bound ends the walk even if damaged links form a cycle. */
                if (++listed > r.free_blocks) {
                    return fault(r, "the lists hold more blocks than are free");
                }
            }
        }
    }
    /* A non-empty top block is free but unlisted, so it adds one: three free blocks then need two
       listed. */
    if (listed + (H.top != H.sentinel) != r.free_blocks) {
        return fault(r, "a free block is in no list");
    }
    return r;
}
