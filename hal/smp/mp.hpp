// The application processors. Under the Limine boot protocol the boot manager
// parks every other processor in 64-bit mode; the kernel releases up to seven
// of them, each sets up its own descriptor tables and local APIC, is counted
// and halts for good. Under the kernel's own loader there are none.
#pragma once

#include <optional>
#include <stdint.h>

#include "boot/limine/limine.hpp"
#include "hal/cpu/cpuvars.hpp"

namespace mp {

// As many list entries are considered as there are per-CPU blocks; the
// bootstrap processor keeps block 0, so at most seven processors join it.
constexpr uint64_t MAX_LISTED = cpuvars::MAX_CPUS;
constexpr uint64_t MAX_RELEASED = MAX_LISTED - 1;
constexpr uint64_t SPIN_LIMIT = 500'000'000;

// Releases the other processors and waits (at most SPIN_LIMIT pauses) for
// them to report in; returns the processors online then, the bootstrap
// processor included. 1 without an MP response.
uint64_t start();

// Entry of a released processor (C calling convention, on the boot manager's
// stack); never returns.
extern "C" [[noreturn]] void mpApEntry(limine::MpInfo* info);

// cpu_count of the MP response, or 1 without one.
uint64_t reportedCpuCount();

// bsp_lapic_id of the MP response, or 0 without one.
uint32_t bspLapicId();

// Processors online now, the bootstrap processor included.
uint64_t onlineCount();

// The local APIC id of the processor using per-CPU slot `slot`: the
// bootstrap processor's (slot 0) read from its own APIC, so this runs there;
// an application processor's as the MP response listed it when it was
// released by that id. Absent for a slot no processor has reported in on.
std::optional<uint32_t> lapicIdOf(uint32_t slot);

// Counts the calling processor as online (the one locked add in the system).
void reportOnline();

// One spin-wait hint (PAUSE); hal/smp/pause.cpp on the machine.
void pause();

#if VORN_HOST
// Back to the boot processor alone, no slot arrived (each test's fresh instance).
void reset();
#endif

} // namespace mp
