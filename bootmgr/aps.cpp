/*
 * Fills a low page with the processors' start code and then with the data block which that code
 * reads by offset. Addresses in the block are worked out for the copy at plan.page, not for the
 * original code. install must run before the processors are woken, since it also zeroes the
 * counter that parkedCounter points to.
 */
#include "bootmgr/aps.hpp"

#include "hal/entry/boot_stubs.hpp"

namespace aps {

namespace {

using boot_stubs::ApData;

// Where the data block lies in the page, and an address of the code there.
uint64_t dataOffset() { return uint64_t(vornApData - vornApStart); }
uint32_t codeAt(const Plan& plan, const uint8_t* label) {
    return uint32_t(plan.page + uint64_t(label - vornApStart));
}

} // namespace

volatile uint64_t* parkedCounter(const Plan& plan) {
    return reinterpret_cast<volatile uint64_t*>(plan.page + dataOffset() +
                                                offsetof(ApData, arrived));
}

uint64_t codeSize() { return uint64_t(vornApEnd - vornApStart); }

void install(const Plan& plan) {
    auto* page = reinterpret_cast<uint8_t*>(plan.page);
    __builtin_memcpy(page, vornApStart, codeSize());
    const uint64_t gdt = plan.page + dataOffset() + offsetof(ApData, gdt);

    ApData d{};
    d.temp_root = plan.temp_root;
    d.final_root = plan.final_root;
    d.hhdm = plan.hhdm;
    d.efer_nxe = plan.efer_nxe;
    d.cpu_count = plan.cpu_count;
    d.cpus = plan.cpus_virt;
    d.arrived = 0;
    d.far32 = {codeAt(plan, vornApProtected), boot_stubs::CODE32, 0};
    d.far64 = {codeAt(plan, vornApLong), boot_stubs::KERNEL_CODE, 0};
    // The 32-bit stage needs the table's physical address, the 64-bit stage its direct-map alias,
    // which stays valid under the kernel's tables.
    d.gdtr32 = {boot_stubs::GDT_LIMIT, uint32_t(gdt)};
    d.gdtr64 = {boot_stubs::GDT_LIMIT, plan.hhdm + gdt};
    __builtin_memcpy(d.gdt, boot_stubs::GDT, sizeof d.gdt);
    __builtin_memcpy(page + dataOffset(), &d, sizeof d);
}

} // namespace aps
