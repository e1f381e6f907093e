// The application processors' way from real mode to the boot manager's
// parking loop, copied to a page below 1 MiB with its ApData block behind the
// code (boot_stubs.hpp). A processor climbs to long mode through the
// temporary tables that map this page where it lies, moves to the page's
// direct-map alias and the kernel's tables, finds its own record in the
// protocol's list by its local-APIC id as CPUID reports it (the 32-bit one of
// leaf 0xB where that leaf exists, else the 8-bit one of leaf 1), takes the
// stack kept in the record, counts itself as parked and waits there until the
// kernel writes the record's entry address. Offsets and selectors come from
// boot_stubs_offsets.h.
#include "hal/entry/boot_stubs_offsets.h"
#include "hal/entry/kernel_state.inc"

#define DATA(field) (vornApData - vornApStart + (field))

    .section .text
    .balign 16
    .globl vornApStart
    .code16
vornApStart:
    cli
    cld
    mov %cs, %ax
    mov %ax, %ds
    movzwl %ax, %esi
    shl $4, %esi
    lgdtl DATA(AP_GDTR32)
    mov %cr0, %eax
    or $1, %eax
    mov %eax, %cr0
    ljmpl *DATA(AP_FAR32)

    .code32
    .globl vornApProtected
vornApProtected:
    mov $STUB_SEL_DATA32, %ax
    mov %ax, %ds
    mov %ax, %es
    mov %ax, %ss
    // The local APIC as the kernel expects to find it, reached without
    // paging: enabled, SVR 0x1FF, TPR 0, every local vector masked.
    mov $0x1B, %ecx
    rdmsr
    or $0x800, %eax
    wrmsr
    test $0x400, %eax
    jnz 11f
    and $0xFFFFF000, %eax
    movl $0, 0x80(%eax)
    movl $0x1FF, 0xF0(%eax)
    movl $0x10000, 0x320(%eax)
    movl $0x10000, 0x350(%eax)
    movl $0x10000, 0x360(%eax)
    movl $0x10000, 0x370(%eax)
    mov 0x30(%eax), %edx
    shr $16, %edx
    and $0xFF, %edx
    cmp $4, %edx
    jb 13f
    movl $0x10000, 0x340(%eax)
    cmp $5, %edx
    jb 13f
    movl $0x10000, 0x330(%eax)
    cmp $6, %edx
    jb 13f
    movl $0x10000, 0x2F0(%eax)
    jmp 13f
11:
    mov $0x803, %ecx
    rdmsr
    shr $16, %eax
    and $0xFF, %eax
    mov %eax, %edi
    xor %edx, %edx
    mov $0x808, %ecx
    xor %eax, %eax
    wrmsr
    mov $0x80F, %ecx
    mov $0x1FF, %eax
    wrmsr
    mov $0x10000, %eax
    mov $0x832, %ecx
    wrmsr
    mov $0x835, %ecx
    wrmsr
    mov $0x836, %ecx
    wrmsr
    mov $0x837, %ecx
    wrmsr
    cmp $4, %edi
    jb 13f
    mov $0x834, %ecx
    wrmsr
    cmp $5, %edi
    jb 13f
    mov $0x833, %ecx
    wrmsr
    cmp $6, %edi
    jb 13f
    mov $0x82F, %ecx
    wrmsr
13:
    mov %cr4, %eax
    or $0x20, %eax
    mov %eax, %cr4
    mov DATA(AP_TEMP_ROOT)(%esi), %eax
    mov %eax, %cr3
    mov $0xC0000080, %ecx
    rdmsr
    or $0x100, %eax
    or DATA(AP_EFER_NXE)(%esi), %eax
    wrmsr
    mov %cr0, %eax
    or $0x80010000, %eax
    mov %eax, %cr0
    ljmpl *DATA(AP_FAR64)(%esi)

    .code64
    .globl vornApLong
vornApLong:
    mov %esi, %esi
    add DATA(AP_HHDM)(%rsi), %rsi
    lea (vornApHigh - vornApStart)(%rsi), %rax
    jmp *%rax
vornApHigh:
    mov DATA(AP_FINAL_ROOT)(%rsi), %rax
    mov %rax, %cr3
    lgdt DATA(AP_GDTR64)(%rsi)
    lidt DATA(AP_IDTR)(%rsi)
    xor %eax, %eax
    cpuid
    cmp $0xB, %eax
    jb 7f
    mov $0xB, %eax
    xor %ecx, %ecx
    cpuid
    test $0xFFFF, %ebx
    jz 7f
    mov %edx, %ebx
    jmp 8f
7:
    mov $1, %eax
    cpuid
    shr $24, %ebx
8:
    mov DATA(AP_CPU_COUNT)(%rsi), %rcx
    mov DATA(AP_CPUS)(%rsi), %rdx
1:
    test %rcx, %rcx
    jz 2f
    mov (%rdx), %rdi
    cmp MPINFO_LAPIC_ID(%rdi), %ebx
    je 3f
    add $8, %rdx
    dec %rcx
    jmp 1b
2:
    cli
    hlt
    jmp 2b
3:
    mov MPINFO_STACK(%rdi), %rsp
    lea 4f(%rip), %rax
    pushq $STUB_SEL_CODE64
    push %rax
    lretq
4:
    vorn_kernel_state DATA(AP_EFER_NXE)(%rsi)
    lock incq DATA(AP_ARRIVED)(%rsi)
5:
    mov MPINFO_GOTO_ADDRESS(%rdi), %rax
    test %rax, %rax
    jnz 6f
    pause
    jmp 5b
6:
    mov MPINFO_STACK(%rdi), %rsp
    pushq $0
    push %rax
    vorn_enter_kernel
    .balign 16
    .globl vornApData
vornApData:
    .skip AP_DATA_SIZE
    .globl vornApEnd
vornApEnd:
