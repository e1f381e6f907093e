// Privileged one-liners for descriptor tables, exceptions and the per-CPU
// segment, one line each; host tests link the recording fake in tests/fakes.
// LGDT and LTR happen inside cpuLoadSegments (hal/entry), because the segment
// reloads that must follow them cannot be written in C++.
#pragma once

#include <stdint.h>

namespace x86 {

// LIDT from a 10-byte image (u16 limit, u64 base, little-endian).
void lidt(const uint8_t* image);
// SGDT into a 10-byte image.
void sgdt(uint8_t* image);
// CR2: the linear address of the last page fault.
uint64_t readCr2();
// UD2 (0F 0B, two bytes): raises the invalid-opcode exception, vector 6.
void ud2();
// A 32-bit load at `offset` from the GS base.
uint32_t readGs32(uint32_t offset);

} // namespace x86
