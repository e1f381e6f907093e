#include "bootmgr/aps.hpp"
#include "hal/intr/lapic_boot.hpp"
#include "hal/time/pit.hpp"

namespace aps {

uint64_t startAll(const Plan& plan, limine::MpInfo* const* cpus, uint32_t bsp_lapic_id) {
    volatile uint64_t* parked = parkedCounter(plan);
    for (uint64_t i = 0; i < plan.cpu_count; ++i) {
        uint32_t id = cpus[i]->lapic_id;
        if (id == bsp_lapic_id)
            continue;
        const uint64_t before = *parked;
        lapic::sendInit(id);
        pit::delayUs(INIT_WAIT_US);
        lapic::sendStartup(id, plan.page);
        pit::delayUs(STARTUP_WAIT_US);
        // Not every processor leaves its wait for the start-up command on the
        // first one; a processor already running ignores the second.
        if (*parked == before)
            lapic::sendStartup(id, plan.page);
        for (uint64_t step = 0; step < PARK_WAIT_STEPS && *parked == before; ++step)
            pit::delayUs(PARK_STEP_US);
    }
    return *parked;
}

} // namespace aps
