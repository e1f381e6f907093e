// A ring-3 task for the preemption test kernel: it puts its own task number in
// xmm0, spins through many timer quanta while another copy of itself runs,
// then exits with its task number if xmm0 still holds it, else with 999.
    .section .rodata
    .global vectorTaskStart, vectorTaskEnd
vectorTaskStart:
    mov $4098, %eax             // THREAD_SELF
    syscall
    mov %rax, %rbx
    movq %rax, %xmm0
    mov $3000000, %ecx
1:  dec %ecx
    jnz 1b
    movq %xmm0, %rdi
    cmp %rbx, %rdi
    je 2f
    mov $999, %edi
2:  mov $4096, %eax             // THREAD_EXIT
    syscall
    ud2
vectorTaskEnd:

    .section .note.GNU-stack, "", @progbits
