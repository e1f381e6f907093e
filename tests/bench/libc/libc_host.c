/* The compared operations (libc_ops.c) on the host, built against glibc or
 * musl and run under callgrind (libc_host_bench): for each operation, after
 * one run to warm it up (the dynamic linker's binding of glibc's functions,
 * first touches of the heap), run(N) and run(2N) each between a zeroing and
 * a dump of callgrind's counters, the dump named NAME.N or NAME.2N. */
#include <callgrind.h>

#include "libc_ops.h"

#define N 16

int main(void) {
    libc_ops_setup();
    for (unsigned k = 0; k < libc_op_count; ++k) {
        const struct libc_op* op = &libc_ops[k];
        char once[64], twice[64];
        unsigned i = 0;
        for (const char* p = op->name; *p != 0 && i < sizeof once - 4; ++p, ++i) {
            once[i] = twice[i] = *p;
        }
        once[i] = '.', once[i + 1] = 'N', once[i + 2] = 0;
        twice[i] = '.', twice[i + 1] = '2', twice[i + 2] = 'N', twice[i + 3] = 0;
        op->run(N);
        CALLGRIND_ZERO_STATS;
        op->run(N);
        CALLGRIND_DUMP_STATS_AT(once);
        CALLGRIND_ZERO_STATS;
        op->run(2 * N);
        CALLGRIND_DUMP_STATS_AT(twice);
    }
    return 0;
}
