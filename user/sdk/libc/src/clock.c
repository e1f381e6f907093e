/* clock over the kernel's clock (CLOCK_NOW, nanoseconds since its timer
 * started, in 10 ms steps). */
#include <time.h>

#include "vorn.h"

clock_t clock(void) { return (clock_t)(vorn_clock_now() / (1000000000u / CLOCKS_PER_SEC)); }
