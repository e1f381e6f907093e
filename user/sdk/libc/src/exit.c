/* The end of a program: exit, and the stop for broken invariants (abort.c
 * has _Exit and abort). The start file calls exit with main's result. */
#include <stdlib.h>
#include <string.h>

#include "libc_internal.h"
#include "vorn.h"

void (*vorn_exit_handlers)(void);
void (*vorn_exit_flush)(void);

void vorn_flush_streams(void) {
    if (vorn_exit_flush != NULL) {
        vorn_exit_flush();
    }
}

/* The handlers first: they may still print. */
void exit(int code) {
    if (vorn_exit_handlers != NULL) {
        vorn_exit_handlers();
    }
    vorn_flush_streams();
    vorn_thread_exit(code);
}

void vorn_fatal(const char* msg) {
    vorn_flush_streams();
    vorn_write(VORN_STDERR, msg, strlen(msg));
    vorn_thread_exit(VORN_ABORT_CODE);
}
