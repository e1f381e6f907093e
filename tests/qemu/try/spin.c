/* A program that runs for a while: it says so, spins for half a second of the
 * kernel's clock (so the monitor can be asked about it while it runs), and
 * exits with 0. */
#include <stdio.h>
#include <vorn.h>

int main(void) {
    puts("spin: running");
    const uint64_t until = vorn_clock_now() + 500000000ull;
    unsigned long turns = 0;
    while (vorn_clock_now() < until)
        ++turns;
    printf("spin: done after %s turns\n", turns > 0 ? "some" : "no");
    return 0;
}
