/* setjmp and longjmp (x86-64 System V). A jmp_buf holds what a called
 * function must give back to its caller: RBX, RBP, R12-R15, the stack
 * pointer as it is after setjmp returns, and the return address. longjmp
 * loads them and jumps to that address with setjmp's result in EAX (1 for a
 * value of 0). The floating-point control words are not kept: code that
 * changes them gives them back before it returns, as the ABI asks. */
#include <setjmp.h>

/* The names as the linker sees them (the host tests' build renames them). */
#define VORN_NAME(name) VORN_NAME_TEXT(name)
#define VORN_NAME_TEXT(name) #name
#define SETJMP VORN_NAME(setjmp)
#define LONGJMP VORN_NAME(longjmp)

_Static_assert(sizeof(jmp_buf) == 8 * sizeof(long), "the slots the code below stores");

/* clang-format off */
__asm__(".text\n"
        ".globl " SETJMP "\n"
        ".type " SETJMP ", @function\n"
        SETJMP ":\n"
        "    mov %rbx, 0(%rdi)\n"
        "    mov %rbp, 8(%rdi)\n"
        "    mov %r12, 16(%rdi)\n"
        "    mov %r13, 24(%rdi)\n"
        "    mov %r14, 32(%rdi)\n"
        "    mov %r15, 40(%rdi)\n"
        "    lea 8(%rsp), %rdx\n"
        "    mov %rdx, 48(%rdi)\n"
        "    mov (%rsp), %rdx\n"
        "    mov %rdx, 56(%rdi)\n"
        "    xor %eax, %eax\n"
        "    ret\n"
        ".size " SETJMP ", . - " SETJMP "\n"
        "\n"
        ".globl " LONGJMP "\n"
        ".type " LONGJMP ", @function\n"
        LONGJMP ":\n"
        "    mov %esi, %eax\n"
        "    test %eax, %eax\n"
        "    jnz 1f\n"
        "    inc %eax\n"
        "1:  mov 0(%rdi), %rbx\n"
        "    mov 8(%rdi), %rbp\n"
        "    mov 16(%rdi), %r12\n"
        "    mov 24(%rdi), %r13\n"
        "    mov 32(%rdi), %r14\n"
        "    mov 40(%rdi), %r15\n"
        "    mov 48(%rdi), %rsp\n"
        "    jmp *56(%rdi)\n"
        ".size " LONGJMP ", . - " LONGJMP "\n");
/* clang-format on */
