/* tb-nop: tells its task id and exits. */
#include "tb.h"

int main(void) {
    struct tb_line l = {{0}, 0};
    tb_str(&l, "tb-nop: self=");
    tb_signed(&l, vorn_thread_self());
    tb_end(&l);
    return 0;
}
