// The last step of a boot: from the firmware's identity-mapped tables into the
// kernel's, which map no low memory at all. The hand-over stub
// (hal/entry/handover.S) is copied into one page, which is identity-mapped in
// a temporary table (the kernel's upper half plus this one page), so the code
// survives the first CR3 load, continues at the page's direct-map alias, loads
// the kernel's tables, its own descriptor table, the entry state and the
// stack, and jumps.
#pragma once

#include <stdint.h>

namespace handover {

struct Plan {
    uint64_t page = 0;       // physical, identity-mapped now and in temp_root
    uint64_t temp_root = 0;  // PML4: the kernel's upper half and `page`
    uint64_t final_root = 0; // the kernel's PML4
    uint64_t hhdm = 0;
    uint64_t entry = 0;
    uint64_t stack_top = 0; // direct-map address, 16-byte aligned
    uint64_t efer_nxe = 0;  // nx::EFER_NXE when the processor has it, else 0
};

// Bytes of `page` the code and its data take.
uint64_t codeSize();

// Copies the stub into plan.page, fills its data block and runs it: never
// returns. Interrupts must be off and boot services left.
[[noreturn]] void enterKernel(const Plan& plan);

} // namespace handover
