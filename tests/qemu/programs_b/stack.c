/* tb-stack: the first service of the user_edges scenario's stack boots, built
 * three times with a different TB_STACK_RSP: non-canonical, in the kernel
 * half, unmapped. It makes a write with that value as its stack pointer: the
 * kernel never touches the user stack, so the call works and returns with the
 * stack pointer unchanged. Then it pushes onto that stack, which faults. */
#include "tb.h"

static const char written[] = "tb-stack: written with the stack pointer above\r\n";
extern const char tb_stack_push_site[];

__attribute__((noreturn)) void tb_stack_use(uint64_t rsp, const char* text, uint64_t len);
__asm__(".text\n"
        ".globl tb_stack_use\n"
        ".type tb_stack_use, @function\n"
        "tb_stack_use:\n"
        "    mov %rdi, %rsp\n"
        "    mov $1, %edi\n"
        "    mov $4, %eax\n" /* VORN_SYS_WRITE */
        "    syscall\n"
        "    movabs $0xa0a0a0a0a0a0a0a0, %rax\n"
        "    movabs $0xb0b0b0b0b0b0b0b0, %rbx\n"
        "    movabs $0xbebebebebebebebe, %rbp\n"
        ".globl tb_stack_push_site\n"
        "tb_stack_push_site:\n"
        "    push %rax\n"
        "    ud2\n"
        ".size tb_stack_use, . - tb_stack_use\n");

int main(void) {
    struct tb_line l = {{0}, 0};
    tb_str(&l, "tb-stack: rsp=");
    tb_hex(&l, TB_STACK_RSP);
    tb_str(&l, " push at rip=");
    tb_hex(&l, (uint64_t)tb_stack_push_site);
    tb_end(&l);
    tb_stack_use(TB_STACK_RSP, written, sizeof written - 1);
}
