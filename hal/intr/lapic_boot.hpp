// The local APIC before the kernel's own APIC state exists, as the boot
// programs use it: reached at its physical page (the firmware's identity map)
// or through the x2APIC MSRs, whichever mode the firmware left it in; the
// mode is never changed here.
#pragma once

#include <stdint.h>

#include "hal/intr/lapic_regs.hpp"

namespace lapic {

// The calling processor's local-APIC id as CPUID reports it: the full 32-bit
// x2APIC id of leaf 0xB where that leaf exists, else the 8-bit initial id of
// leaf 1 (Intel SDM vol. 2A, CPUID). Touches no APIC register
// (hal/intr/lapic_cpuid.cpp).
uint32_t idFromCpuid();

// The calling processor's APIC as the kernel expects to find every
// processor's at entry: globally enabled, task priority 0, spurious-vector
// register 0x1FF, every local vector table entry masked. (The application
// processors' start code, hal/entry/ap_start.S, does the same on its way up.)
void prepareForKernel();

// The two commands that wake the processor whose local-APIC id is `id`:
// INIT, and start-up at the code in the page at physical `page` (page-aligned,
// below 1 MiB). Each waits, within a bound, until the APIC has sent it.
void sendInit(uint32_t id);
void sendStartup(uint32_t id, uint64_t page);

} // namespace lapic
