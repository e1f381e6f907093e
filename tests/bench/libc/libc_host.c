/* The compared operations (libc_ops.c) on the host, built against glibc or
 * musl and run under callgrind (tools/vornctl/bench.py): for each operation, after
 * one run to warm it up (the dynamic linker's binding of glibc's functions,
 * first touches of the heap), run(N) and run(2N) each between a zeroing and
 * a dump of callgrind's counters, the dump named NAME.N or NAME.2N with the
 * counts as numbers (the runner's bench reads them back). */
#include <callgrind.h>
#include <stdio.h>

#include "libc_ops.h"

int main(void) {
    libc_ops_setup();
    for (unsigned k = 0; k < libc_op_count; ++k) {
        const struct libc_op* op = &libc_ops[k];
        char once[64], twice[64];
        snprintf(once, sizeof once, "%s.%d", op->name, LIBC_OPS_N);
        snprintf(twice, sizeof twice, "%s.%d", op->name, 2 * LIBC_OPS_N);
        op->run(LIBC_OPS_N);
        CALLGRIND_ZERO_STATS;
        op->run(LIBC_OPS_N);
        CALLGRIND_DUMP_STATS_AT(once);
        CALLGRIND_ZERO_STATS;
        op->run(2 * LIBC_OPS_N);
        CALLGRIND_DUMP_STATS_AT(twice);
    }
    return 0;
}
