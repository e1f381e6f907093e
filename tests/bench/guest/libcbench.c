/* The C library's costs in ring 3, in time stamp counter ticks (guest
 * instructions × 128 under the benchmark's -icount), each the least of many
 * short batches so no timer tick falls inside the one that counts:
 *   - a malloc and free pair of a block of 16 to 4,096 bytes, freed at once
 *     (the heap holds a few other blocks);
 *   - the same pair with 8 blocks alive: each malloc is followed by the free
 *     of the block allocated 8 pairs before, so blocks come from the lists
 *     and free blocks merge with their neighbours;
 *   - one snprintf("%d %s %x");
 *   - each operation that ./vorn bench compares with glibc and musl
 *     (../libc/libc_ops.c): the least cost of run(N) and of run(2N), their
 *     difference over N;
 *   - the spawn of the smallest static program (bench/static), of a static
 *     program that uses printf and malloc with the default heap
 *     (bench/static-libc) and of the smallest one with 64 pages more of
 *     zero-filled or of file-backed data (bench/zero-pages, bench/file-pages),
 *     around the THREAD_SPAWN call.
 * The bench ramdisk's initd starts it; the runner's bench (tools/vornctl/bench.py) reads its lines. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../libc/libc_ops.h"
#include "vorn.h"

#define BATCHES 40
#define PAIRS 64
#define CALLS 16

static uint64_t tsc(void) {
    uint32_t lo, hi;
    __asm__ volatile("rdtsc" : "=a"(lo), "=d"(hi));
    return ((uint64_t)hi << 32) | lo;
}

/* The least cost of an empty measurement: subtracted from every batch. */
static uint64_t empty_cost(void) {
    uint64_t best = UINT64_MAX;
    for (int b = 0; b < BATCHES; ++b) {
        const uint64_t t0 = tsc();
        const uint64_t t1 = tsc();
        if (t1 - t0 < best) {
            best = t1 - t0;
        }
    }
    return best;
}

static size_t sizes[PAIRS];

static void make_sizes(void) {
    uint32_t x = 12345;
    for (int i = 0; i < PAIRS; ++i) {
        x = x * 1103515245u + 12345u;
        sizes[i] = 16 + (x >> 8) % (4096 - 16 + 1);
    }
}

static uint64_t malloc_free_pair(uint64_t empty) {
    void* others[6];
    for (int i = 0; i < 6; ++i) {
        others[i] = malloc(sizes[i] / 4);
    }
    uint64_t best = UINT64_MAX;
    for (int b = 0; b < BATCHES; ++b) {
        const uint64_t t0 = tsc();
        for (int i = 0; i < PAIRS; ++i) {
            void* volatile p = malloc(sizes[i]);
            free(p);
        }
        const uint64_t t1 = tsc();
        if (t1 - t0 < best) {
            best = t1 - t0;
        }
    }
    for (int i = 0; i < 6; ++i) {
        free(others[i]);
    }
    return (best - empty) / PAIRS;
}

#define ALIVE 8

static uint64_t malloc_free_alive(uint64_t empty) {
    void* ring[ALIVE];
    for (int i = 0; i < ALIVE; ++i) {
        ring[i] = malloc(sizes[i]);
    }
    uint64_t best = UINT64_MAX;
    for (int b = 0; b < BATCHES; ++b) {
        const uint64_t t0 = tsc();
        for (int i = 0; i < PAIRS; ++i) {
            void* p = malloc(sizes[(i + b) % PAIRS]);
            free(ring[i % ALIVE]);
            ring[i % ALIVE] = p;
        }
        const uint64_t t1 = tsc();
        if (t1 - t0 < best) {
            best = t1 - t0;
        }
    }
    for (int i = 0; i < ALIVE; ++i) {
        free(ring[i]);
    }
    return (best - empty) / PAIRS;
}

static uint64_t snprintf_call(uint64_t empty) {
    char buf[64];
    uint64_t best = UINT64_MAX;
    for (int b = 0; b < BATCHES; ++b) {
        const uint64_t t0 = tsc();
        for (int i = 0; i < CALLS; ++i) {
            snprintf(buf, sizeof buf, "%d %s %x", 123456 + i, "word", 0xbeefu + (unsigned)i);
        }
        const uint64_t t1 = tsc();
        if (t1 - t0 < best) {
            best = t1 - t0;
        }
    }
    return (best - empty) / CALLS;
}

/* The least cost of one run(n) over the batches. */
static uint64_t least_run(const struct libc_op* op, unsigned n) {
    uint64_t best = UINT64_MAX;
    for (int b = 0; b < BATCHES; ++b) {
        const uint64_t t0 = tsc();
        op->run(n);
        const uint64_t t1 = tsc();
        if (t1 - t0 < best) {
            best = t1 - t0;
        }
    }
    return best;
}

static void compared_ops(void) {
    libc_ops_setup();
    for (unsigned k = 0; k < libc_op_count; ++k) {
        const struct libc_op* op = &libc_ops[k];
        op->run(LIBC_OPS_N); /* first touches */
        const uint64_t once = least_run(op, LIBC_OPS_N);
        const uint64_t twice = least_run(op, 2 * LIBC_OPS_N);
        const uint64_t each = twice > once ? (twice - once) / LIBC_OPS_N : 0;
        printf("libcbench: tsc_op_%s=%llu\n", op->name, (unsigned long long)each);
    }
}

/* A spawn runs with interrupts masked, but a tick that falls inside it is
 * taken as the call returns, and a task whose quantum has run out is then
 * switched away from until its next turn (the idle time counted too). So the
 * spawn starts on a fresh quantum: the programs spawned before have had time
 * to end (they only return), then a yield takes effect at the next tick, seen
 * as a jump of the counter (a tick alone costs about 100 instructions, the
 * loop a few), and the spawn follows at once. One sample is then exact (the
 * bootstrap heap's task stacks are few, and every spawn takes one for good). */
#define SETTLE_NS 50000000ull
#define TICK_JUMP (64u * 128u)

static void fresh_quantum(void) {
    const uint64_t until = vorn_clock_now() + SETTLE_NS;
    while (vorn_clock_now() < until) {
    }
    vorn_thread_yield();
    for (uint64_t prev = tsc();;) {
        const uint64_t now = tsc();
        if (now - prev > TICK_JUMP) {
            return;
        }
        prev = now;
    }
}

static uint64_t spawn_cost(const char* name) {
    fresh_quantum();
    const uint64_t t0 = tsc();
    const long pid = vorn_thread_spawn(name, strlen(name));
    const uint64_t t1 = tsc();
    if (pid < 0) {
        printf("libcbench: spawn %s -> %ld\n", name, pid);
        return 0;
    }
    return t1 - t0;
}

int main(void) {
    const uint64_t empty = empty_cost();
    make_sizes();
    printf("libcbench: tsc_malloc_free_pair=%llu\n", (unsigned long long)malloc_free_pair(empty));
    printf("libcbench: tsc_malloc_free_alive=%llu\n", (unsigned long long)malloc_free_alive(empty));
    printf("libcbench: tsc_snprintf=%llu\n", (unsigned long long)snprintf_call(empty));
    compared_ops();
    printf("libcbench: tsc_spawn_static=%llu\n", (unsigned long long)spawn_cost("bench/static"));
    printf("libcbench: tsc_spawn_static_libc=%llu\n",
           (unsigned long long)spawn_cost("bench/static-libc"));
    printf("libcbench: tsc_spawn_zero_pages=%llu\n",
           (unsigned long long)spawn_cost("bench/zero-pages"));
    printf("libcbench: tsc_spawn_file_pages=%llu\n",
           (unsigned long long)spawn_cost("bench/file-pages"));
    printf("libcbench: done\n");
    return 0;
}
