/* tb-exit: tells its own task id, then exits with code 42. */
#include "tb.h"

int main(void) {
    struct tb_line l = {{0}, 0};
    tb_str(&l, "tb-exit: self=");
    tb_signed(&l, vorn_thread_self());
    tb_end(&l);
    return 42;
}
