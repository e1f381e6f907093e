// Machine code: the switch into the kernel's tables, as position-independent
// code copied into a page of its own. Its data block follows the code; the
// offsets below are the ones the code reads.
#include "bootmgr/handover.hpp"
#include "bootmgr/kernel_state_asm.hpp"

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
    vorn_kernel_state 0x28(%rsi)
    mov $0xff, %al
    out %al, $0x21
    out %al, $0xa1
    mov 0x20(%rsi), %rsp
    pushq $0
    pushq 0x18(%rsi)
    xor %edi, %edi
    vorn_enter_kernel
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
