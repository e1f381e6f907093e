/* tb-calls: the first service of the user_calls scenario. While a program
 * that keeps the direction flag set (tb-df) and two programs that keep values
 * in the vector registers (tb-sse) run beside it, it calls unimplemented
 * numbers twice each, yields, watches the clock, starts a program that exits
 * with a chosen code, and finally starts programs until a start fails and
 * checks that the machine still ticks and runs the others. Every result goes
 * to the serial line; the scenario script judges them. */
#include "tb.h"

static long start(const char* name) {
    const long pid = vorn_thread_spawn(name, vorn_strlen(name));
    struct tb_line l = {{0}, 0};
    tb_str(&l, "tb-calls: spawn ");
    tb_str(&l, name);
    tb_str(&l, " -> ");
    tb_signed(&l, pid);
    tb_end(&l);
    return pid;
}

/* Calls `number` twice with arguments 1, 2, 3 and prints both results. */
static void call_twice(long number) {
    struct tb_line l = {{0}, 0};
    tb_str(&l, "tb-calls: call ");
    tb_dec(&l, (uint64_t)number);
    tb_str(&l, " ->");
    for (int round = 0; round < 2; ++round) {
        tb_str(&l, " ");
        tb_signed(&l, vorn_syscall3(number, 1, 2, 3));
    }
    tb_end(&l);
}

/* Numbers the kernel does not implement: every such call of the table (in
 * its order), FreeBSD's getpid (a number only FreeBSD's table names) and one
 * beyond every table. */
#define TB_CALL_UNIMPLEMENTED(name, number, implemented)                                           \
    if (!(implemented))                                                                            \
        call_twice(number);

static void unimplemented_calls(void) {
    VORN_SYSCALL_LIST(TB_CALL_UNIMPLEMENTED)
    call_twice(20);
    call_twice(VORN_SYS_MAX + 8);
}

/* Reads the clock for 300 ms (the other tasks run for part of that): every
 * value a multiple of 10 ms, never going back, and the smallest step it
 * makes. */
static void clock_steps(void) {
    const uint64_t step = 10 * 1000 * 1000;
    const uint64_t t0 = vorn_clock_now();
    uint64_t prev = t0, now, steps = 0, bad = t0 % step != 0, min_step = ~(uint64_t)0;
    do {
        now = vorn_clock_now();
        if (now % step != 0 || now < prev)
            ++bad;
        if (now > prev) {
            ++steps;
            if (now - prev < min_step)
                min_step = now - prev;
        }
        prev = now;
    } while (now < t0 + 30 * step);
    struct tb_line l = {{0}, 0};
    tb_str(&l, "tb-calls: clock t0=");
    tb_dec(&l, t0);
    tb_str(&l, " t1=");
    tb_dec(&l, now);
    tb_str(&l, " steps=");
    tb_dec(&l, steps);
    tb_str(&l, " min_step=");
    tb_dec(&l, min_step);
    tb_str(&l, " bad=");
    tb_dec(&l, bad);
    tb_end(&l);
}

int main(void) {
    start("tb-df");
    start("tb-sse");
    start("tb-sse");

    unimplemented_calls();

    clock_steps();

    struct tb_line l = {{0}, 0};
    tb_str(&l, "tb-calls: yield -> ");
    tb_signed(&l, vorn_thread_yield());
    tb_end(&l);

    start("tb-exit");

    /* Everything above has long started (and tb-df has made its own start)
     * before the table of kernel stacks is used up here. tb-ticker, started
     * just before, prints through the refusal and after it. */
    tb_wait_ns(1000ull * 1000 * 1000);
    start("tb-ticker");
    for (int i = 0; i < 40; ++i)
        if (start("tb-nop") < 0)
            break;

    /* After the refusal the clock still advances and a yield still returns. */
    const uint64_t t0 = vorn_clock_now();
    const uint64_t t1 = tb_wait_ns(200ull * 1000 * 1000);
    tb_str(&l, "tb-calls: after the refusal clock ");
    tb_dec(&l, t0);
    tb_str(&l, " -> ");
    tb_dec(&l, t1);
    tb_str(&l, " yield -> ");
    tb_signed(&l, vorn_thread_yield());
    tb_end(&l);

    /* The others finish by their own clock deadlines, well before this. */
    tb_wait_ns(3000ull * 1000 * 1000);
    vorn_puts("tb-calls: done\r\n");
    return 0;
}
