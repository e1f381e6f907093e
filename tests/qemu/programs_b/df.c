/* tb-df: runs with the direction flag set while other programs write and
 * start programs. With DF set it starts a program (the kernel copies the name
 * and the program's image), writes a line (the kernel copies the text) and
 * spins across timer ticks; after every system call and every spin it checks
 * that DF is still set, i.e. that the kernel gave back its RFLAGS. A kernel
 * that ran its string copies with the caller's DF would start nothing (the
 * name read backwards), write the line reversed or garbled, or fault. */
#include "tb.h"

#define TB_DF_BIT 10

/* tb_df_call(number, a, b, c, &rflags_after): one system call made with DF
 * set; the RFLAGS seen right after it are stored, DF is cleared again. */
long tb_df_call(long number, long a, long b, long c, uint64_t* rflags_after);
__asm__(".text\n"
        ".globl tb_df_call\n"
        ".type tb_df_call, @function\n"
        "tb_df_call:\n"
        "    mov %r8, %r10\n" /* rflags_after, out of syscall's way */
        "    mov %rdi, %rax\n"
        "    mov %rsi, %rdi\n"
        "    mov %rdx, %rsi\n"
        "    mov %rcx, %rdx\n"
        "    std\n"
        "    syscall\n"
        "    pushfq\n"
        "    popq (%r10)\n"
        "    cld\n"
        "    ret\n"
        ".size tb_df_call, . - tb_df_call\n");

/* tb_df_spin(iterations, &rflags_after): counts down with DF set; a timer
 * tick lands in the loop every ~40000 iterations. */
void tb_df_spin(uint64_t iterations, uint64_t* rflags_after);
__asm__(".text\n"
        ".globl tb_df_spin\n"
        ".type tb_df_spin, @function\n"
        "tb_df_spin:\n"
        "    std\n"
        "1:  dec %rdi\n"
        "    jnz 1b\n"
        "    pushfq\n"
        "    popq (%rsi)\n"
        "    cld\n"
        "    ret\n"
        ".size tb_df_spin, . - tb_df_spin\n");

static int df_set(uint64_t rflags) { return (rflags >> TB_DF_BIT) & 1; }

int main(void) {
    static const char kid[] = "tb-dfkid";
    static const char text[] =
        "tb-df: written with DF set 0123456789 abcdefghijklmnopqrstuvwxyz\r\n";
    enum { ROUNDS = 12 };
    uint64_t flags;
    uint64_t lost = 0, ticks_seen = 0, bad_writes = 0;

    const long pid = tb_df_call(VORN_SYS_THREAD_SPAWN, (long)kid, sizeof kid - 1, 0, &flags);
    lost += !df_set(flags);
    struct tb_line l = {{0}, 0};
    tb_str(&l, "tb-df: spawn tb-dfkid with DF set -> ");
    tb_signed(&l, pid);
    tb_end(&l);

    for (int round = 0; round < ROUNDS; ++round) {
        const long n = tb_df_call(VORN_SYS_WRITE, VORN_STDOUT, (long)text, sizeof text - 1, &flags);
        lost += !df_set(flags);
        bad_writes += n != (long)(sizeof text - 1);
        const uint64_t before = vorn_clock_now();
        tb_df_spin(120000, &flags); /* about three ticks */
        lost += !df_set(flags);
        const uint64_t after = (uint64_t)tb_df_call(VORN_SYS_CLOCK_NOW, 0, 0, 0, &flags);
        lost += !df_set(flags);
        ticks_seen += (after - before) / 10000000ull;
    }

    tb_str(&l, "tb-df: rounds=");
    tb_dec(&l, ROUNDS);
    tb_str(&l, " ticks=");
    tb_dec(&l, ticks_seen);
    tb_str(&l, " df_lost=");
    tb_dec(&l, lost);
    tb_str(&l, " bad_writes=");
    tb_dec(&l, bad_writes);
    tb_end(&l);
    return lost == 0 && bad_writes == 0 ? 0 : 1;
}
