// A ring-3 loop for the guest benchmark, copied into a user page by kbench.
// It times 100 THREAD_SELF system calls with RDTSC and exits with the
// smallest delta as its exit code. Under QEMU's -icount the TSC advances by a
// fixed amount per instruction, so the delta counts instructions.
// Call numbers are checked against the generated table in kbench.cpp.
    .section .rodata
    .global kbenchUserStart, kbenchUserEnd
kbenchUserStart:
    mov $100, %r12d
    mov $-1, %r13
1:  rdtsc
    shl $32, %rdx
    or %rax, %rdx
    mov %rdx, %r14
    mov $4098, %eax             // THREAD_SELF
    syscall
    rdtsc
    shl $32, %rdx
    or %rdx, %rax
    sub %r14, %rax
    cmp %r13, %rax
    cmovb %rax, %r13
    dec %r12d
    jnz 1b
    mov %r13, %rdi
    mov $4096, %eax             // THREAD_EXIT
    syscall
    ud2
kbenchUserEnd:

    .section .note.GNU-stack, "", @progbits
