/* tb-fault: the first service of the user_fault scenario. It starts a
 * program that prints a line every 50 ms (tb-ticker), lets it print, tells
 * where it is about to fault, and writes to an unmapped user address from a
 * known instruction on a known stack with known register values. */
#include "tb.h"

/* Where the fault happens: the faulting instruction and the stack it runs on. */
extern const char tb_fault_site[];
uint64_t tb_fault_stack[64] __attribute__((aligned(16)));

#define TB_FAULT_ADDRESS 0x0000100000000000ull

__attribute__((noreturn)) void tb_fault_now(void);
__asm__(".text\n"
        ".globl tb_fault_now\n"
        ".type tb_fault_now, @function\n"
        "tb_fault_now:\n"
        "    lea tb_fault_stack+512(%rip), %rsp\n"
        "    movabs $0xa0a0a0a0a0a0a0a0, %rax\n"
        "    movabs $0xb0b0b0b0b0b0b0b0, %rbx\n"
        "    movabs $0xc0c0c0c0c0c0c0c0, %rcx\n"
        "    movabs $0xd0d0d0d0d0d0d0d0, %rdx\n"
        "    movabs $0x5151515151515151, %rsi\n"
        "    movabs $0x0000100000000000, %rdi\n"
        "    movabs $0xbebebebebebebebe, %rbp\n"
        ".globl tb_fault_site\n"
        "tb_fault_site:\n"
        "    movq %rax, (%rdi)\n"
        "    ud2\n"
        ".size tb_fault_now, . - tb_fault_now\n");

int main(void) {
    static const char ticker[] = "tb-ticker";
    struct tb_line l = {{0}, 0};
    tb_str(&l, "tb-fault: spawn tb-ticker -> ");
    tb_signed(&l, vorn_thread_spawn(ticker, sizeof ticker - 1));
    tb_end(&l);
    tb_wait_ns(200ull * 1000 * 1000);

    tb_str(&l, "tb-fault: faulting at rip=");
    tb_hex(&l, (uint64_t)tb_fault_site);
    tb_str(&l, " rsp=");
    tb_hex(&l, (uint64_t)&tb_fault_stack[64]);
    tb_str(&l, " address=");
    tb_hex(&l, TB_FAULT_ADDRESS);
    tb_end(&l);
    tb_fault_now();
}
