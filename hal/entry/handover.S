// The boot manager's switch into the kernel's tables, as position-independent
// code copied into a page of its own with its HandoverData block behind it
// (boot_stubs.hpp). That page is identity-mapped in the temporary tables (the
// kernel's upper half plus this one page), so the code survives the first
// CR3 load, continues at the page's direct-map alias, loads the kernel's
// tables, its own descriptor table, the entry state and the stack, and jumps.
// Offsets and selectors come from boot_stubs_offsets.h.
#include "hal/entry/boot_stubs_offsets.h"
#include "hal/entry/kernel_state.inc"

    .section .text
    .balign 16
    .globl vornHandoverStart
vornHandoverStart:
    cli
    lea vornHandoverData(%rip), %rsi
    mov HANDOVER_TEMP_ROOT(%rsi), %rax
    mov %rax, %cr3
    mov HANDOVER_HHDM(%rsi), %rax
    lea 1f(%rip), %rdx
    add %rax, %rdx
    jmp *%rdx
1:
    lea vornHandoverData(%rip), %rsi
    mov HANDOVER_FINAL_ROOT(%rsi), %rax
    mov %rax, %cr3
    mov HANDOVER_STACK(%rsi), %rsp
    lgdt HANDOVER_GDTR(%rsi)
    lidt HANDOVER_IDTR(%rsi)
    lea 2f(%rip), %rax
    pushq $STUB_SEL_CODE64
    push %rax
    lretq
2:
    vorn_kernel_state HANDOVER_EFER_NXE(%rsi)
    // Both legacy interrupt controllers masked: the kernel uses the local APIC.
    mov $0xff, %al
    out %al, $0x21
    out %al, $0xa1
    mov HANDOVER_STACK(%rsi), %rsp
    pushq $0
    pushq HANDOVER_ENTRY(%rsi)
    xor %edi, %edi
    vorn_enter_kernel
    .balign 16
    .globl vornHandoverData
vornHandoverData:
    .skip HANDOVER_DATA_SIZE
    .globl vornHandoverEnd
vornHandoverEnd:
