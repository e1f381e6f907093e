// Kernel entry. Both boot paths arrive here in long mode with paging on,
// interrupts off and the kernel mapped at its link address; RDI holds the
// loader's record address (0 under the Limine boot manager) and is passed to
// kmain untouched.
    .section .text.boot, "ax"
    .global _start
    .type _start, @function
_start:
    xor %ebp, %ebp              // end of every frame-pointer chain
    mov %cr4, %rax
    or $0x600, %rax             // OSFXSR | OSXMMEXCPT: SSE usable by user programs
    mov %rax, %cr4
    fninit
    lea __boot_stack_top(%rip), %rsp
    and $-16, %rsp
    call kmain
1:  cli
    hlt
    jmp 1b
    .size _start, . - _start

    .section .note.GNU-stack, "", @progbits
