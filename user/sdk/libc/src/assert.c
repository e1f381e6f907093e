/* What a failed assert prints before it aborts. */
#include <assert.h>
#include <stdio.h>
#include <stdlib.h>

void __vorn_assert_fail(const char* expr, const char* file, int line, const char* func) {
    fprintf(stderr, "Assertion failed: %s (%s:%d: %s)\n", expr, file, line, func);
    abort();
}
