// Privileged one-liners for descriptor tables, exceptions, the kernel's own
// ways into its entry paths and the per-CPU segment, one line each; host
// tests link the recording fake in tests/fakes.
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

// INT 0x30, the scheduler's yield vector (48), from ring 0. The gate's
// handler may switch tasks; it resumes here with every register intact.
void int0x30();

// INT3 (one byte, CC): the breakpoint exception, vector 3, with the saved RIP
// after the instruction.
void int3();
// SYSCALL from the running code. From ring 0 this is a kernel bug the entry
// stub catches (it stops the kernel); a test kernel provokes it on purpose.
void syscall();

// The x87/SSE register image (SDM vol. 1, 10.5.1): FXSAVE64 / FXRSTOR64 of
// a 512-byte area that must be 16-byte aligned. The kernel is compiled
// without SSE, so these two are its only vector-state instructions.
constexpr uint32_t FX_AREA_BYTES = 512;
constexpr uint32_t FX_AREA_ALIGN = 16;
void fxsave(uint8_t* area);
void fxrstor(const uint8_t* area);

} // namespace x86
