/*
 * Copies the hand-over stub into plan.page, fills the data block inside that copy and calls it at
 * the page's physical address, so the page must be mapped there and executable at that moment.
 */
#include "bootmgr/handover.hpp"

#include "hal/entry/boot_stubs.hpp"

namespace handover {

using boot_stubs::HandoverData;

uint64_t codeSize() { return uint64_t(vornHandoverEnd - vornHandoverStart); }

void enterKernel(const Plan& plan) {
    auto* page = reinterpret_cast<uint8_t*>(plan.page);
    __builtin_memcpy(page, vornHandoverStart, codeSize());
    uint8_t* data = page + (vornHandoverData - vornHandoverStart);

    HandoverData d{};
    d.temp_root = plan.temp_root;
    d.final_root = plan.final_root;
    d.hhdm = plan.hhdm;
    d.entry = plan.entry;
    d.stack_top = plan.stack_top;
    d.efer_nxe = plan.efer_nxe;
    __builtin_memcpy(d.gdt, boot_stubs::GDT, sizeof d.gdt);
    // The direct-map address keeps the descriptor table reachable once low memory is no longer
    // mapped.
    const uint64_t gdt_virt =
        plan.hhdm + reinterpret_cast<uintptr_t>(data + offsetof(HandoverData, gdt));
    d.gdtr = {boot_stubs::GDT_LIMIT, gdt_virt};
    __builtin_memcpy(data, &d, sizeof d);

    auto code = reinterpret_cast<void (*)()>(plan.page);
    code();
    __builtin_unreachable();
}

} // namespace handover
