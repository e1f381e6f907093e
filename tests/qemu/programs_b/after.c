/* tb-after: started by the fuzzer just before it exits; shows that the
 * timer still ticks and tasks still run after the fuzzing. */
#include "tb.h"

int main(void) {
    const uint64_t t0 = vorn_clock_now();
    const uint64_t t1 = tb_wait_ns(300ull * 1000 * 1000);
    struct tb_line l = {{0}, 0};
    tb_str(&l, "tb-after: still ticking, clock ");
    tb_dec(&l, t0);
    tb_str(&l, " -> ");
    tb_dec(&l, t1);
    tb_end(&l);
    return 0;
}
