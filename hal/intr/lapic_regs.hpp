// The local APIC's registers (Intel SDM vol. 3A, chapter 11): the base MSR,
// the offsets in the memory-mapped page and the values written there, and the
// one-line register accesses. Shared by the kernel's APIC (lapic.hpp) and the
// boot manager's (lapic_boot.hpp), so it needs nothing beyond the compiler's
// freestanding headers.
#pragma once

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

// CPUID leaf 1, EDX bit 9: the processor has a local APIC (SDM vol. 2A,
// CPUID, table 3-11). Without one, IA32_APIC_BASE does not exist and the
// register page is ordinary memory (or nothing).
constexpr uint32_t LEAF_FEATURES = 1;
constexpr uint32_t FEATURES_EDX_APIC = 1u << 9;

// Register offsets within the page (SDM vol. 3A, table 11-1).
constexpr uint32_t OFF_ID = 0x20;
constexpr uint32_t OFF_VERSION = 0x30;
constexpr uint32_t OFF_TPR = 0x80;
constexpr uint32_t OFF_EOI = 0xB0;
constexpr uint32_t OFF_SPURIOUS = 0xF0;
constexpr uint32_t OFF_ICR_LOW = 0x300;
constexpr uint32_t OFF_ICR_HIGH = 0x310;
constexpr uint32_t OFF_TIMER_LVT = 0x320;
constexpr uint32_t OFF_TIMER_INIT = 0x380;
constexpr uint32_t OFF_TIMER_CUR = 0x390;
constexpr uint32_t OFF_TIMER_DIV = 0x3E0;

// In x2APIC mode a register is the MSR 0x800 + offset / 16 (SDM vol. 3A,
// 11.12.1.2), except the interrupt command register, one 64-bit MSR.
constexpr uint32_t X2APIC_MSR_BASE = 0x800;
constexpr uint32_t X2APIC_ICR = 0x830;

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

// Interrupt command (SDM vol. 3A, 11.6.1): delivery status (bit 12, send
// pending), and the two commands that wake a processor, both level-assert:
// INIT, and start-up, whose vector byte is the page number of its code.
constexpr uint32_t ICR_PENDING = 1u << 12;
constexpr uint32_t ICR_INIT = 0x4500;
constexpr uint32_t ICR_STARTUP = 0x4600;

// One 32-bit volatile load / store each (hal/intr/lapic_regs.cpp); host tests
// link a fake register file instead.
uint32_t load32(uint64_t addr);
void store32(uint64_t addr, uint32_t value);

} // namespace lapic
