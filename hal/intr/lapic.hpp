// The kernel's local APIC in xAPIC mode: its memory-mapped register page
// (Intel SDM vol. 3A, 11.4 "Local APIC"), mapped into the MMIO window, the
// end-of-interrupt register and the timer that drives the scheduler tick. No
// x2APIC, no I/O APIC, no legacy PIC. The register layout is lapic_regs.hpp;
// the boot programs' use before this state exists is lapic_boot.hpp.
#pragma once

#include <optional>
#include <stdint.h>

#include "hal/intr/lapic_regs.hpp"

namespace lapic {

struct Info {
    uint64_t phys; // physical register base
    uint64_t virt; // its address in the MMIO window
    uint8_t id;    // this processor's APIC ID
};

// Turns the APIC on (enableGlobal, then the software enable) and maps its
// register page into the MMIO window under `root_phys`. Absent when the
// window cannot map it.
std::optional<Info> init(uint64_t root_phys);

// The calling processor's APIC globally enabled in xAPIC mode, so that its
// register page answers. Firmware may leave x2APIC mode on; x2APIC straight
// to xAPIC is an invalid transition (SDM vol. 3A, 11.12.5), so the APIC then
// passes through the disabled state first.
void enableGlobal();

// Whether this processor has a local APIC at all (CPUID).
bool present();

// Start-up: stop with "lapic: 处理器没有本地 APIC" on a processor without
// one, before its base MSR or register page is touched; then init, or stop
// with "lapic: MMIO 映射失败"; then prints
// "[orik] lapic: online @ phys=<hex> virt=<hex> id=<dec>".
Info startStage(uint64_t root_phys);

// Register access at the mapped page; using them before init is a bug.
uint32_t rd(uint32_t off);
void wr(uint32_t off, uint32_t value);

// The mapped register page, 0 before init. The same for every processor:
// each local APIC answers at the same physical address for its own CPU.
uint64_t baseVirt();

void enableLocal();
uint8_t id();
void sendEoi();

// Counting from `count` down, masked, for measuring the timer's clock.
void startCounting(uint32_t count);
uint32_t timerCurrent();
// The scheduler tick: vector 32 every `count` timer counts.
void startPeriodic(uint32_t count);

// Back to "not initialised" (each test's fresh instance).
void reset();

} // namespace lapic
