/* The handlers exit runs: atexit's, and __cxa_atexit's, which C++ compilers
 * call for every static object with a destructor. A program that registers
 * none links none of this (exit finds vorn_exit_handlers null). */
#include <stdint.h>
#include <stdlib.h>

#include "libc_internal.h"

#define MAX_HANDLERS 32 /* the bits of `plain` */

/* A handler and its argument; atexit's take none (their bit in plain is
 * set). */
struct handler {
    union {
        void (*with_arg)(void*);
        void (*plain)(void);
    } fn;
    void* arg;
};

static struct handler handlers[MAX_HANDLERS];
static uint32_t plain;
static unsigned handler_count;

/* Runs the handlers, last registered first; a handler may register more,
 * and they run too, before the ones below them. */
static void run_handlers(void) {
    while (handler_count > 0) {
        const unsigned i = --handler_count;
        const struct handler h = handlers[i];
        if (plain & (1u << i)) {
            h.fn.plain();
        } else {
            h.fn.with_arg(h.arg);
        }
    }
}

static struct handler* add(int is_plain) {
    if (handler_count == MAX_HANDLERS) {
        return NULL;
    }
    vorn_exit_handlers = run_handlers;
    plain = is_plain ? plain | (1u << handler_count) : plain & ~(1u << handler_count);
    return &handlers[handler_count++];
}

/* One image per program: dso (the registering object's __dso_handle) does
 * not matter, as libraries have no static objects of their own to destroy. */
int __cxa_atexit(void (*fn)(void*), void* arg, void* dso) {
    (void)dso;
    struct handler* h = add(0);
    if (h == NULL) {
        return -1;
    }
    h->fn.with_arg = fn;
    h->arg = arg;
    return 0;
}

int atexit(void (*fn)(void)) {
    struct handler* h = add(1);
    if (h == NULL) {
        return -1;
    }
    h->fn.plain = fn;
    return 0;
}
