/* tb-ticker: a line every 50 ms of clock time, 40 times. */
#include "tb.h"

int main(void) {
    for (uint64_t i = 1; i <= 40; ++i) {
        tb_wait_ns(50ull * 1000 * 1000);
        struct tb_line l = {{0}, 0};
        tb_str(&l, "tb-ticker: tick ");
        tb_dec(&l, i);
        tb_end(&l);
    }
    return 0;
}
