// The processor's privileged instructions, one line each. Everything above
// hal/ calls these, so host builds link a recording fake in their place
// (tests/fakes) and run the same logic under GoogleTest.
#pragma once

#include <stdint.h>

namespace x86 {

struct CpuidResult {
    uint32_t eax, ebx, ecx, edx;
};

void cli();
void sti();
void hlt();
// RFLAGS.IF: whether maskable interrupts are taken now.
bool interruptsEnabled();
uint64_t readCr3();
void writeCr3(uint64_t value);
CpuidResult cpuid(uint32_t leaf, uint32_t subleaf);
// One `out` / `in` of a byte at an I/O port.
void out8(uint16_t port, uint8_t value);
uint8_t in8(uint16_t port);

// Loads CR3 with `root`, puts `arg` in RDI and jumps (no call) to `entry`.
[[noreturn]] void enterKernel(uint64_t root, uint64_t entry, uint64_t arg);

// Stops the processor for good: interrupts off, then halt, forever (a
// non-maskable interrupt that wakes it only halts it again).
[[noreturn]] inline void haltForever() {
    for (;;) {
        cli();
        hlt();
    }
}

} // namespace x86
