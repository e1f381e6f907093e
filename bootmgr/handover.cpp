// Machine code: the switch into the kernel's tables, as position-independent
// code copied into a page of its own. Its data block follows the code; the
// offsets below are the ones the code reads.
#include "bootmgr/handover.hpp"

namespace {

constexpr uint64_t P_TEMP_ROOT = 0x00;
constexpr uint64_t P_FINAL_ROOT = 0x08;
constexpr uint64_t P_HHDM = 0x10;
constexpr uint64_t P_ENTRY = 0x18;
constexpr uint64_t P_STACK = 0x20;
constexpr uint64_t P_EFER_NXE = 0x28;
constexpr uint64_t P_GDTR = 0x40; // limit (2 bytes), base (8 bytes)
constexpr uint64_t P_IDTR = 0x50; // zero
constexpr uint64_t P_GDT = 0x60;
constexpr uint64_t P_SIZE = 0xA0;

} // namespace

// The offsets are written out in the code; P_* above name them.
asm(R"(
    .section .text
    .balign 16
    .globl vornHandoverStart
vornHandoverStart:
    cli
    lea vornHandoverData(%rip), %rsi
    mov 0x00(%rsi), %rax
    mov %rax, %cr3
    mov 0x10(%rsi), %rax
    lea 1f(%rip), %rdx
    add %rax, %rdx
    jmp *%rdx
1:
    lea vornHandoverData(%rip), %rsi
    mov 0x08(%rsi), %rax
    mov %rax, %cr3
    mov 0x20(%rsi), %rsp
    lgdt 0x40(%rsi)
    lidt 0x50(%rsi)
    lea 2f(%rip), %rax
    pushq $0x28
    push %rax
    lretq
2:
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
    or 0x28(%rsi), %eax
    wrmsr
    mov $0xff, %al
    out %al, $0x21
    out %al, $0xa1
    mov 0x20(%rsi), %rsp
    pushq $0
    pushq 0x18(%rsi)
    pushq $2
    popfq
    xor %eax, %eax
    xor %ebx, %ebx
    xor %ecx, %ecx
    xor %edx, %edx
    xor %esi, %esi
    xor %edi, %edi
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
    .balign 16
    .globl vornHandoverData
vornHandoverData:
    .skip 0xA0
    .globl vornHandoverEnd
vornHandoverEnd:
)");

extern "C" const uint8_t vornHandoverStart[];
extern "C" const uint8_t vornHandoverData[];
extern "C" const uint8_t vornHandoverEnd[];

namespace handover {

uint64_t codeSize() { return uint64_t(vornHandoverEnd - vornHandoverStart); }

void enterKernel(const Plan& plan) {
    auto* page = reinterpret_cast<uint8_t*>(plan.page);
    uint64_t size = codeSize();
    __builtin_memcpy(page, vornHandoverStart, size);
    uint8_t* data = page + (vornHandoverData - vornHandoverStart);
    static_assert(P_SIZE >= P_GDT + 8 * GDT_ENTRIES);
    auto put64 = [&](uint64_t off, uint64_t v) { __builtin_memcpy(data + off, &v, 8); };
    put64(P_TEMP_ROOT, plan.temp_root);
    put64(P_FINAL_ROOT, plan.final_root);
    put64(P_HHDM, plan.hhdm);
    put64(P_ENTRY, plan.entry);
    put64(P_STACK, plan.stack_top);
    put64(P_EFER_NXE, plan.efer_nxe);
    for (uint64_t i = 0; i < GDT_ENTRIES; ++i)
        put64(P_GDT + 8 * i, GDT[i]);
    uint16_t limit = uint16_t(8 * GDT_ENTRIES - 1);
    uint64_t gdt_virt = plan.hhdm + reinterpret_cast<uintptr_t>(data + P_GDT);
    __builtin_memcpy(data + P_GDTR, &limit, 2);
    __builtin_memcpy(data + P_GDTR + 2, &gdt_virt, 8);
    __builtin_memset(data + P_IDTR, 0, 10);
    auto code = reinterpret_cast<void (*)()>(plan.page);
    code();
    __builtin_unreachable();
}

} // namespace handover
