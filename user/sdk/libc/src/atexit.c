/* The handlers exit runs: atexit's, and __cxa_atexit's, which C++ compilers
 * call for every static object with a destructor. Both kinds go into one
 * list in the order they are registered, and exit runs it backwards, so a
 * static object's destructor and an atexit handler run in the reverse order
 * of their registration, as C++ asks. A program that registers none links
 * none of this (exit finds vorn_exit_handlers null).
 *
 * The list has no fixed end: its first FIRST_HANDLERS entries sit in a
 * static table, each further CHUNK_HANDLERS in a chunk taken from the heap
 * when the one before fills up. A registration fails (atexit and
 * __cxa_atexit return non-zero, and the handler will not run) only when the
 * heap has no room for the next chunk. */
#include <stdlib.h>

#include "libc_internal.h"

#define FIRST_HANDLERS 32
#define CHUNK_HANDLERS 64

/* A handler and its argument; atexit's take none. */
struct handler {
    union {
        void (*with_arg)(void*);
        void (*plain)(void);
    } fn;
    void* arg;
    unsigned char is_plain;
};

/* Handlers in the order of their registration: the block's first count
 * entries (of cap) are in use; older is the block before this one. */
struct block {
    struct block* older;
    unsigned count;
    unsigned cap;
    struct handler* entries;
};

struct chunk {
    struct block block;
    struct handler entries[CHUNK_HANDLERS];
};

static struct handler first_entries[FIRST_HANDLERS];
static struct block first = {NULL, 0, FIRST_HANDLERS, first_entries};
static struct block* newest = &first;

/* Runs the handlers, last registered first. A handler may register more;
 * they join the end of the list and so run next, before the older ones. A
 * chunk is given back when its last handler has run. */
static void run_handlers(void) {
    for (;;) {
        struct block* b = newest;
        if (b->count == 0) {
            if (b->older == NULL) {
                return;
            }
            newest = b->older;
            free((struct chunk*)b);
            continue;
        }
        const struct handler h = b->entries[--b->count];
        if (h.is_plain) {
            h.fn.plain();
        } else {
            h.fn.with_arg(h.arg);
        }
    }
}

/* The next free entry, in a new chunk when the newest block is full; NULL
 * when the heap has no room for one. */
static struct handler* add(void) {
    if (newest->count == newest->cap) {
        struct chunk* c = malloc(sizeof *c);
        if (c == NULL) {
            return NULL;
        }
        c->block.older = newest;
        c->block.count = 0;
        c->block.cap = CHUNK_HANDLERS;
        c->block.entries = c->entries;
        newest = &c->block;
    }
    vorn_exit_handlers = run_handlers;
    return &newest->entries[newest->count++];
}

/* One image per program: dso (the registering object's __dso_handle) does
 * not matter, as libraries have no static objects of their own to destroy. */
int __cxa_atexit(void (*fn)(void*), void* arg, void* dso) {
    (void)dso;
    struct handler* h = add();
    if (h == NULL) {
        return -1;
    }
    h->fn.with_arg = fn;
    h->arg = arg;
    h->is_plain = 0;
    return 0;
}

int atexit(void (*fn)(void)) {
    struct handler* h = add();
    if (h == NULL) {
        return -1;
    }
    h->fn.plain = fn;
    h->arg = NULL;
    h->is_plain = 1;
    return 0;
}
