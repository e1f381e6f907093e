#include "bootmgr/aps.hpp"

#include "hal/entry/boot_stubs.hpp"
#include "hal/intr/lapic_boot.hpp"
#include "hal/time/pit.hpp"

namespace aps {

namespace {

using boot_stubs::ApData;

constexpr uint64_t INIT_WAIT_US = 10000;
constexpr uint64_t STARTUP_WAIT_US = 200;
// How long one processor may take to park.
constexpr uint64_t PARK_WAIT_STEPS = 1000;
constexpr uint64_t PARK_STEP_US = 100;

// Where the data block lies in the page, and an address of the code there.
uint64_t dataOffset() { return uint64_t(vornApData - vornApStart); }
uint32_t codeAt(const Plan& plan, const uint8_t* label) {
    return uint32_t(plan.page + uint64_t(label - vornApStart));
}

volatile uint64_t* arrivedCounter(const Plan& plan) {
    return reinterpret_cast<volatile uint64_t*>(plan.page + dataOffset() +
                                                offsetof(ApData, arrived));
}

} // namespace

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
    d.gdtr32 = {boot_stubs::GDT_LIMIT, uint32_t(gdt)};
    d.gdtr64 = {boot_stubs::GDT_LIMIT, plan.hhdm + gdt};
    __builtin_memcpy(d.gdt, boot_stubs::GDT, sizeof d.gdt);
    __builtin_memcpy(page + dataOffset(), &d, sizeof d);
}

uint64_t startAll(const Plan& plan, limine::MpInfo* const* cpus, uint32_t bsp_lapic_id) {
    volatile uint64_t* arrived = arrivedCounter(plan);
    for (uint64_t i = 0; i < plan.cpu_count; ++i) {
        uint32_t id = cpus[i]->lapic_id;
        if (id == bsp_lapic_id)
            continue;
        uint64_t before = *arrived;
        lapic::sendInit(id);
        pit::delayUs(INIT_WAIT_US);
        lapic::sendStartup(id, plan.page);
        pit::delayUs(STARTUP_WAIT_US);
        if (*arrived == before)
            lapic::sendStartup(id, plan.page);
        for (uint64_t step = 0; step < PARK_WAIT_STEPS && *arrived == before; ++step)
            pit::delayUs(PARK_STEP_US);
    }
    return *arrived;
}

} // namespace aps
