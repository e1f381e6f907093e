// The last step of a boot: from the firmware's identity-mapped tables into the
// kernel's, which map no low memory at all. A small piece of code copied into
// one page does it: that page is identity-mapped in a temporary table (the
// kernel's upper half plus this one page), so the code survives the first
// CR3 load, continues at the page's direct-map alias, loads the kernel's
// tables, its own descriptor table, the entry state and the stack, and jumps.
#pragma once

#include <stdint.h>

namespace handover {

// Selectors of the descriptor table vornboot installs.
constexpr uint16_t KERNEL_CODE = 0x28;
constexpr uint16_t KERNEL_DATA = 0x30;
constexpr uint64_t GDT_ENTRIES = 7;
// null, 16-bit code and data, 32-bit code and data, 64-bit code and data.
constexpr uint64_t GDT[GDT_ENTRIES] = {
    0,
    0x00009A000000FFFFull,
    0x000092000000FFFFull,
    0x00CF9A000000FFFFull,
    0x00CF92000000FFFFull,
    0x00AF9A000000FFFFull,
    0x00CF92000000FFFFull,
};

// EFER bits kept or set at entry.
constexpr uint64_t EFER_NXE = 1ull << 11;

struct Plan {
    uint64_t page = 0;       // physical, identity-mapped now and in temp_root
    uint64_t temp_root = 0;  // PML4: the kernel's upper half and `page`
    uint64_t final_root = 0; // the kernel's PML4
    uint64_t hhdm = 0;
    uint64_t entry = 0;
    uint64_t stack_top = 0; // direct-map address, 16-byte aligned
    uint64_t efer_nxe = 0;  // EFER_NXE when the processor has it, else 0
};

// Bytes of `page` the code and its data take.
uint64_t codeSize();

// Copies the code into plan.page and runs it: never returns. Interrupts must
// be off and boot services left.
[[noreturn]] void enterKernel(const Plan& plan);

} // namespace handover
