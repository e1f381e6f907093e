/* time.h: only what Vorn can answer truthfully. The kernel keeps no calendar
 * (no real-time clock is read and nothing sets the date), so there is no
 * time(), no struct tm and nothing that converts a date; a program that
 * seeds rand with time(NULL) picks a seed of its own instead.
 *
 * clock() is the kernel's monotonic clock, in CLOCKS_PER_SEC units since the
 * kernel's timer started (not since the program did, and counting the time
 * other tasks ran as well); it advances in steps of 10 ms, so the difference
 * of two calls measures a span of that many ticks. */
#ifndef VORN_TIME_H
#define VORN_TIME_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef long clock_t;
typedef long time_t;

struct timespec {
    time_t tv_sec;
    long tv_nsec;
};

#define CLOCKS_PER_SEC ((clock_t)1000000)

clock_t clock(void);

#ifdef __cplusplus
}
#endif

#endif
