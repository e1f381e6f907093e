/* lc.h: what the C library scenario's programs share: a check line per fact
 * and a line printed in pieces. */
#ifndef LC_H
#define LC_H

#include <stdio.h>

#include "vorn.h"

#ifdef __cplusplus
extern "C" {
#endif

/* "NAME: ok   WHAT" or "NAME: FAIL WHAT"; counts the failures. */
static inline void lc_check(const char* name, int ok, const char* what, int* failures) {
    printf("%s: %s %s\n", name, ok ? "ok  " : "FAIL", what);
    if (!ok) {
        ++*failures;
    }
}

/* Waits for the next timer tick or two, so another task runs in between. */
static inline void lc_wait_tick(void) {
    const uint64_t until = vorn_clock_now() + 20000000;
    while (vorn_clock_now() < until) {
    }
}

/* One line written in three printf calls with ticks in between: it must
 * still leave in one WRITE, whole, whatever the other tasks print
 * meanwhile. */
static inline void lc_line_in_pieces(const char* name, int n) {
    printf("%s: line %d in pieces, ", name, n);
    lc_wait_tick();
    printf("written over ticks, ");
    lc_wait_tick();
    printf("ends whole\n");
}

#ifdef __cplusplus
}
#endif

#endif
