// Assembler macros for the two pieces of machine code that hand a processor
// to the kernel (handover.cpp for the boot processor, ap_code.cpp for the
// others), so that every processor enters it in the same state. Included
// before a file's own asm block: the file-scope asm of one translation unit
// is assembled as one, so the macros are defined there before their uses.
#pragma once

asm(R"(
    // With the kernel's GDT loaded and CS reloaded: the kernel's data
    // selector (0x30) in every data segment register and no LDT; CR4 keeps
    // LA57 and gets PAE only; CR0 = PG|WP|NE|ET|PE; EFER keeps LME and LMA and
    // takes NXE from the operand efer_nxe (the bit, or 0). Uses RAX, RCX, RDX.
    .macro vorn_kernel_state efer_nxe
    mov $0x30, %eax
    mov %eax, %ds
    mov %eax, %es
    mov %eax, %ss
    mov %eax, %fs
    mov %eax, %gs
    xor %eax, %eax
    lldt %ax
    mov %cr4, %rax
    and $0x1000, %eax
    or $0x20, %eax
    mov %rax, %cr4
    mov $0x80010011, %eax
    mov %rax, %cr0
    mov $0xC0000080, %ecx
    rdmsr
    and $0x500, %eax
    xor %edx, %edx
    or \efer_nxe, %eax
    wrmsr
    .endm

    // Returns into the kernel's entry, which the caller pushed above a zero
    // return address: RFLAGS cleared but for its fixed bit 1, every general
    // register but RSP and RDI zero (RDI is the caller's to set).
    .macro vorn_enter_kernel
    pushq $2
    popfq
    xor %eax, %eax
    xor %ebx, %ebx
    xor %ecx, %ecx
    xor %edx, %edx
    xor %esi, %esi
    xor %ebp, %ebp
    xor %r8d, %r8d
    xor %r9d, %r9d
    xor %r10d, %r10d
    xor %r11d, %r11d
    xor %r12d, %r12d
    xor %r13d, %r13d
    xor %r14d, %r14d
    xor %r15d, %r15d
    ret
    .endm
)");
