// The local APIC in xAPIC mode: its memory-mapped register page (Intel SDM
// vol. 3A, 11.4 "Local APIC"), the end-of-interrupt register and the timer
// that drives the scheduler tick. No x2APIC, no I/O APIC, no legacy PIC.
#pragma once

#include <optional>
#include <stdint.h>

namespace lapic {

// IA32_APIC_BASE: bits 12..31 of the low half hold the register page, bit 11
// is the global enable (SDM vol. 3A, 11.4.4), bit 10 selects x2APIC mode
// (11.12.1), in which the register page does not answer.
constexpr uint32_t MSR_APIC_BASE = 0x1B;
constexpr uint64_t APIC_GLOBAL_ENABLE = 0x800;
constexpr uint64_t APIC_X2APIC_MODE = 0x400;
constexpr uint64_t BASE_PAGE_MASK = 0xFFFFF000;
constexpr uint64_t REGISTER_PAGE_BYTES = 4096;

// Register offsets within the page (SDM vol. 3A, table 11-1).
constexpr uint32_t OFF_ID = 0x20;
constexpr uint32_t OFF_EOI = 0xB0;
constexpr uint32_t OFF_SPURIOUS = 0xF0;
constexpr uint32_t OFF_TIMER_LVT = 0x320;
constexpr uint32_t OFF_TIMER_INIT = 0x380;
constexpr uint32_t OFF_TIMER_CUR = 0x390;
constexpr uint32_t OFF_TIMER_DIV = 0x3E0;

// Spurious-interrupt vector register: bit 8 software-enables the APIC; the
// spurious vector is 0xFF.
constexpr uint32_t SPURIOUS_ENABLE = 0x1FF;
// Divide configuration 0b0011: the timer counts at the input clock / 16.
constexpr uint32_t TIMER_DIV = 3;
constexpr uint32_t TIMER_VECTOR = 32;
// Timer LVT (SDM vol. 3A, 11.5.1): bit 16 masks, bit 17 selects periodic.
constexpr uint32_t LVT_MASKED = 1u << 16;
constexpr uint32_t LVT_PERIODIC = 1u << 17;
// Counting for calibration: masked, one-shot, a vector that never fires.
constexpr uint32_t LVT_CALIBRATE = LVT_MASKED | 0x3F;
constexpr uint32_t LVT_TICK = LVT_PERIODIC | TIMER_VECTOR;

struct Info {
    uint64_t phys; // physical register base
    uint64_t virt; // its address in the MMIO window
    uint8_t id;    // this processor's APIC ID
};

// One 32-bit volatile load / store each (hal/intr/lapic_regs.cpp); host tests
// link a fake register file instead.
uint32_t load32(uint64_t addr);
void store32(uint64_t addr, uint32_t value);

// Turns the APIC on (enableGlobal, then the software enable) and maps its
// register page into the MMIO window under `root_phys`. Absent when the
// window cannot map it.
std::optional<Info> init(uint64_t root_phys);

// The calling processor's APIC globally enabled in xAPIC mode, so that its
// register page answers. Firmware may leave x2APIC mode on; x2APIC straight
// to xAPIC is an invalid transition (SDM vol. 3A, 11.12.5), so the APIC then
// passes through the disabled state first.
void enableGlobal();

// Start-up: init, or stop with "lapic: MMIO 映射失败"; then prints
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
