/* tb-sse: keeps a pattern of its own in xmm0-xmm15 for two seconds of
 * clock time while other programs run, then compares. The pattern is loaded, the
 * clock polled and the registers stored in one asm block, so no compiled code
 * touches them in between; the system calls inside may not change them
 * either. Prints "ok" or "FAIL" and exits with 0 or 1. */
#include "tb.h"

/* Ten milliseconds in nanoseconds. The asm block compares against it as an immediate, so it must
   stay a constant that fits in a signed 32-bit operand. */
#define TB_TICK_NS 10000000ull

struct tb_sse_result {
    uint64_t gaps; /* clock jumps of more than one tick: another task ran */
    /* Counts the clock calls inside the loop; the one that sets the first previous value is left
       out. */
    uint64_t polls;
};

/* Both arrays must hold 32 words, two for each of the 16 registers. The deadline is tested after a
   poll, so at least one poll is made even when until has already passed. */
static void hold_vectors(const uint64_t in[32], uint64_t out[32], uint64_t until,
                         struct tb_sse_result* r) {
    uint64_t gaps = 0, polls = 0;
    /* Each round spins 20000 times between system calls, so an interrupt can also land in plain
       user code while the registers are live. A step of exactly one tick is no gap: from 30000000
       to 40000000 counts nothing, to 60000000 counts one. The clobbers rcx and r11 are there
       because SYSCALL overwrites them; "memory" makes the compiler store the pattern before the
       block and reload the results after it. */
    __asm__ volatile("movdqu 0(%[in]), %%xmm0\n\t"
                     "movdqu 16(%[in]), %%xmm1\n\t"
                     "movdqu 32(%[in]), %%xmm2\n\t"
                     "movdqu 48(%[in]), %%xmm3\n\t"
                     "movdqu 64(%[in]), %%xmm4\n\t"
                     "movdqu 80(%[in]), %%xmm5\n\t"
                     "movdqu 96(%[in]), %%xmm6\n\t"
                     "movdqu 112(%[in]), %%xmm7\n\t"
                     "movdqu 128(%[in]), %%xmm8\n\t"
                     "movdqu 144(%[in]), %%xmm9\n\t"
                     "movdqu 160(%[in]), %%xmm10\n\t"
                     "movdqu 176(%[in]), %%xmm11\n\t"
                     "movdqu 192(%[in]), %%xmm12\n\t"
                     "movdqu 208(%[in]), %%xmm13\n\t"
                     "movdqu 224(%[in]), %%xmm14\n\t"
                     "movdqu 240(%[in]), %%xmm15\n\t"
                     "mov %[clock], %%eax\n\t"
                     "syscall\n\t"
                     "mov %%rax, %%r8\n\t" /* the previous clock value */
                     "1:\n\t"
                     "mov $20000, %%r9d\n\t"
                     "2:\n\t"
                     "dec %%r9d\n\t"
                     "jnz 2b\n\t"
                     "mov %[clock], %%eax\n\t"
                     "syscall\n\t"
                     "inc %[polls]\n\t"
                     "mov %%rax, %%r9\n\t"
                     "sub %%r8, %%r9\n\t"
                     "cmp %[tick], %%r9\n\t"
                     "jbe 3f\n\t"
                     "inc %[gaps]\n\t"
                     "3:\n\t"
                     "mov %%rax, %%r8\n\t"
                     "cmp %[until], %%rax\n\t"
                     "jb 1b\n\t"
                     "movdqu %%xmm0, 0(%[out])\n\t"
                     "movdqu %%xmm1, 16(%[out])\n\t"
                     "movdqu %%xmm2, 32(%[out])\n\t"
                     "movdqu %%xmm3, 48(%[out])\n\t"
                     "movdqu %%xmm4, 64(%[out])\n\t"
                     "movdqu %%xmm5, 80(%[out])\n\t"
                     "movdqu %%xmm6, 96(%[out])\n\t"
                     "movdqu %%xmm7, 112(%[out])\n\t"
                     "movdqu %%xmm8, 128(%[out])\n\t"
                     "movdqu %%xmm9, 144(%[out])\n\t"
                     "movdqu %%xmm10, 160(%[out])\n\t"
                     "movdqu %%xmm11, 176(%[out])\n\t"
                     "movdqu %%xmm12, 192(%[out])\n\t"
                     "movdqu %%xmm13, 208(%[out])\n\t"
                     "movdqu %%xmm14, 224(%[out])\n\t"
                     "movdqu %%xmm15, 240(%[out])\n\t"
                     : [gaps] "+r"(gaps), [polls] "+r"(polls)
                     : [in] "r"(in), [out] "r"(out), [until] "r"(until),
                       [clock] "i"(VORN_SYS_CLOCK_NOW), [tick] "i"(TB_TICK_NS)
                     : "rax", "rcx", "r8", "r9", "r11", "memory", "cc", "xmm0", "xmm1", "xmm2",
                       "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
                       "xmm12", "xmm13", "xmm14", "xmm15");
    r->gaps = gaps;
    r->polls = polls;
}

int main(void) {
    const long self = vorn_thread_self();
    uint64_t in[32], out[32];
    for (uint64_t i = 0; i < 32; ++i) {
        /* The low byte of the task id lands in the top byte and i is repeated in all eight, so
           registers of another task or a swapped register show up. With self 2, word 0 is
           0x583c96e1f00fa55a and word 1 is 0x593d97e0f10ea45b. */
        in[i] = ((uint64_t)self << 56) ^ (i * 0x0101010101010101ull) ^ 0x5a3c96e1f00fa55aull;
        /* Zero never equals a pattern word, whose low byte is 0x5a ^ i with i below 32. */
        out[i] = 0;
    }
    struct tb_sse_result r;
    hold_vectors(in, out, vorn_clock_now() + 200 * TB_TICK_NS, &r);

    int bad = -1;
    /* Stops at the first differing word, so bad keeps its index, or -1 if all match. */
    for (int i = 0; i < 32 && bad < 0; ++i)
        if (in[i] != out[i])
            bad = i;
    struct tb_line l = {{0}, 0};
    tb_str(&l, "tb-sse: self=");
    tb_signed(&l, self);
    tb_str(&l, bad < 0 ? " ok" : " FAIL");
    if (bad >= 0) {
        tb_str(&l, " xmm");
        /* Two words make one register: word 5 is the upper half of xmm2. */
        tb_dec(&l, (uint64_t)bad / 2);
        tb_str(&l, " ");
        tb_hex(&l, out[bad]);
        tb_str(&l, " expected ");
        tb_hex(&l, in[bad]);
    }
    /* The counters are only reported; the exit code depends on the comparison alone. */
    tb_str(&l, " gaps=");
    tb_dec(&l, r.gaps);
    tb_str(&l, " polls=");
    tb_dec(&l, r.polls);
    tb_end(&l);
    return bad < 0 ? 0 : 1;
}
