/* tb-top: the first service of the user_edges scenario's top boot. Its last
 * segment (top.ld) is the highest page of the user half, and that page ends
 * in a SYSCALL: the call's return address is the first address above the
 * user half. The call (a write) is made from a known stack with known
 * registers; what follows is the program's fault. */
#include "tb.h"

static const char in_call[] = "tb-top: the call ran\r\n";
uint64_t tb_top_stack[64] __attribute__((aligned(16)));

/* Jumps to the top page with the write's arguments loaded. */
__attribute__((noreturn)) void tb_top_call(const char* text, uint64_t len);
__asm__(".text\n"
        ".globl tb_top_call\n"
        ".type tb_top_call, @function\n"
        "tb_top_call:\n"
        "    lea tb_top_stack+512(%rip), %rsp\n"
        "    mov %rsi, %rdx\n"
        "    mov %rdi, %rsi\n"
        "    mov $1, %edi\n"
        "    mov $4, %eax\n" /* VORN_SYS_WRITE */
        "    movabs $0xb0b0b0b0b0b0b0b0, %rbx\n"
        "    movabs $0xbebebebebebebebe, %rbp\n"
        "    jmp tb_top_page\n"
        ".size tb_top_call, . - tb_top_call\n"
        ".section .tb_top, \"ax\", @progbits\n"
        "tb_top_page:\n"
        "    jmp tb_top_syscall\n"
        "    .org tb_top_page + 4096 - 2, 0xcc\n"
        ".globl tb_top_syscall\n"
        "tb_top_syscall:\n"
        "    syscall\n");

int main(void) {
    uint64_t at;
    __asm__("lea tb_top_syscall(%%rip), %0" : "=r"(at));
    struct tb_line l = {{0}, 0};
    tb_str(&l, "tb-top: syscall at ");
    tb_hex(&l, at);
    tb_str(&l, " rsp=");
    tb_hex(&l, (uint64_t)&tb_top_stack[64]);
    tb_end(&l);
    tb_top_call(in_call, sizeof in_call - 1);
}
