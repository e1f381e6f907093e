/*
 * Moves 64-bit register values through EDX:EAX, with the register index in ECX.
 */
#include "hal/cpu/msr.hpp"

namespace msr {

uint64_t rdmsr(uint32_t index) {
    uint32_t lo, hi;
    asm volatile("rdmsr" : "=a"(lo), "=d"(hi) : "c"(index));
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

void wrmsr(uint32_t index, uint64_t value) {
    // The memory clobber keeps the compiler from moving memory accesses across the write.
    asm volatile("wrmsr" ::"c"(index), "a"(static_cast<uint32_t>(value)),
                 "d"(static_cast<uint32_t>(value >> 32))
                 : "memory");
}

} // namespace msr
