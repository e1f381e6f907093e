// Starting the other processors and parking them for the kernel. The start
// code (hal/entry/ap_start.S) is copied into a page below 1 MiB; each
// processor comes up there in real mode, climbs to long mode through the
// temporary tables that map that page where it lies, moves to the page's
// direct-map alias and the kernel's tables, finds its own record by its
// local-APIC id, takes the stack kept in the record's `reserved` word and
// waits there until the kernel writes the record's entry address.
#pragma once

#include <stdint.h>

#include "boot/limine/limine.hpp"

namespace aps {

struct Plan {
    uint64_t page = 0;      // physical, page-aligned, below 1 MiB
    uint64_t temp_root = 0; // below 4 GiB; maps `page` where it lies
    uint64_t final_root = 0;
    uint64_t hhdm = 0;
    uint64_t efer_nxe = 0;
    uint64_t cpu_count = 0;
    uint64_t cpus_virt = 0; // the MP response's list of records
};

// The waits of the wake-up sequence (Intel SDM vol. 3A, 9.4.4.1: INIT,
// 10 ms, start-up, 200 us, a second start-up), and how long one processor
// may then take to park: up to a second, which only a processor that never
// arrives costs in full (an emulator's processor thread on a busy host can
// be kept waiting for a tenth of a second).
constexpr uint64_t INIT_WAIT_US = 10000;
constexpr uint64_t STARTUP_WAIT_US = 200;
constexpr uint64_t PARK_WAIT_STEPS = 10000;
constexpr uint64_t PARK_STEP_US = 100;

// Bytes of the page the code and its data take.
uint64_t codeSize();

// Copies the code into plan.page and fills its data block.
void install(const Plan& plan);

// The counter in the installed page that each processor raises once it
// parked.
volatile uint64_t* parkedCounter(const Plan& plan);

// Wakes each listed processor but the bootstrap one, in turn: INIT, the
// first start-up command, and a second one when the processor has not parked
// by then; then waits for it to park (aps_wake.cpp, portable: host tests
// run it against a recording APIC and clock). Boot services must be gone:
// the firmware would otherwise take the processors back when it leaves.
// Returns how many parked.
uint64_t startAll(const Plan& plan, limine::MpInfo* const* cpus, uint32_t bsp_lapic_id);

} // namespace aps
