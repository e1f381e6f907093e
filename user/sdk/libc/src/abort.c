/* Ends without the handlers: _Exit at once, abort after writing out stdout. */
#include <stdlib.h>

#include "libc_internal.h"
#include "vorn.h"

void _Exit(int code) { vorn_thread_exit(code); }

void abort(void) {
    vorn_flush_streams();
    vorn_thread_exit(VORN_ABORT_CODE);
}
