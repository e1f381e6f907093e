/* libc_ops.h: the C library operations that ./vorn bench compares across
 * Vorn's library (in the guest, tests/bench/guest/libcbench.c), glibc and
 * musl (on the host under callgrind, libc_host.c): one C source, built
 * against each library. Each run(n) performs its operation n times; a
 * harness times run(N) and run(2N) and takes the difference over N, so the
 * loop, the call of run and the timing itself cancel out. */
#ifndef VORN_BENCH_LIBC_OPS_H
#define VORN_BENCH_LIBC_OPS_H

/* The N of both harnesses. */
#define LIBC_OPS_N 16

struct libc_op {
    const char* name;
    void (*run)(unsigned n);
};

/* The operations, in the order they are printed. */
extern const struct libc_op libc_ops[];
extern const unsigned libc_op_count;

/* Fills the inputs and the heap's ring of live blocks; once, before any run. */
void libc_ops_setup(void);

#endif
