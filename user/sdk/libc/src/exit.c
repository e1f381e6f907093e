/* The end of a program: exit and its handlers (atexit, and __cxa_atexit,
 * which C++ compilers call for every static object with a destructor),
 * _Exit, abort. The start file calls exit with main's result. */
#include <stdlib.h>
#include <string.h>

#include "libc_internal.h"
#include "vorn.h"

#define MAX_HANDLERS 32

/* A handler and its argument; atexit's take none (with_arg is 0 then). */
struct handler {
    union {
        void (*with_arg)(void*);
        void (*plain)(void);
    } fn;
    void* arg;
    int with_arg;
};

static struct handler handlers[MAX_HANDLERS];
static unsigned handler_count;

void (*vorn_exit_flush)(void);

/* One image per program: dso (the registering object's __dso_handle) does
 * not matter, as libraries have no static objects of their own to destroy. */
int __cxa_atexit(void (*fn)(void*), void* arg, void* dso) {
    (void)dso;
    if (handler_count == MAX_HANDLERS) {
        return -1;
    }
    struct handler* h = &handlers[handler_count++];
    h->fn.with_arg = fn;
    h->arg = arg;
    h->with_arg = 1;
    return 0;
}

int atexit(void (*fn)(void)) {
    if (handler_count == MAX_HANDLERS) {
        return -1;
    }
    struct handler* h = &handlers[handler_count++];
    h->fn.plain = fn;
    h->arg = NULL;
    h->with_arg = 0;
    return 0;
}

static void flush_streams(void) {
    if (vorn_exit_flush != NULL) {
        vorn_exit_flush();
    }
}

/* A handler may register more; they run too, before the ones below them. */
void exit(int code) {
    while (handler_count > 0) {
        const struct handler h = handlers[--handler_count];
        if (h.with_arg) {
            h.fn.with_arg(h.arg);
        } else {
            h.fn.plain();
        }
    }
    flush_streams();
    vorn_thread_exit(code);
}

void _Exit(int code) { vorn_thread_exit(code); }

void abort(void) {
    flush_streams();
    vorn_thread_exit(VORN_ABORT_CODE);
}

void vorn_fatal(const char* msg) {
    flush_streams();
    vorn_write(VORN_STDERR, msg, strlen(msg));
    vorn_thread_exit(VORN_ABORT_CODE);
}
