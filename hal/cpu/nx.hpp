// No-execute pages (Intel SDM vol. 3A, 4.6 "Access rights", and vol. 4,
// table 2-2 for IA32_EFER). Bit 63 of a page-table entry forbids instruction
// fetches only while EFER.NXE is set; with NXE clear the bit is reserved, and
// an entry that carries it faults on its first use. EFER belongs to each
// processor and the boot path may leave NXE clear, so every processor sets it
// itself before it uses such an entry.
#pragma once

#include <stdint.h>

namespace nx {

// CPUID 0x80000000: EAX is the highest extended leaf. CPUID 0x80000001: EDX
// bit 20 reports no-execute support (SDM vol. 2A, CPUID).
constexpr uint32_t LEAF_EXT_MAX = 0x80000000;
constexpr uint32_t LEAF_EXT_FEATURES = 0x80000001;
constexpr uint32_t EXT_EDX_NX = 1u << 20;
// IA32_EFER bit 11: no-execute enable.
constexpr uint64_t EFER_NXE = 1u << 11;

// Whether this processor implements no-execute pages.
bool supported();

// Sets EFER.NXE on the calling processor when it implements no-execute pages;
// touches nothing otherwise. Returns whether it does, which decides whether
// page-table entries may carry the no-execute bit at all.
bool enable();

} // namespace nx
