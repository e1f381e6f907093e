// Model-specific registers (Intel SDM vol. 4). rdmsr/wrmsr are the one-line
// privileged primitives; host tests link a fake register file instead.
#pragma once

#include <stdint.h>

#include "hal/entry/cpu_offsets.h"

namespace msr {

constexpr uint32_t APIC_BASE = 0x1B;
constexpr uint32_t EFER = 0xC0000080;
constexpr uint32_t STAR = 0xC0000081;
constexpr uint32_t LSTAR = 0xC0000082;
constexpr uint32_t FMASK = 0xC0000084;
constexpr uint32_t GS_BASE = MSR_GS_BASE_INDEX;
constexpr uint32_t KERNEL_GS_BASE = 0xC0000102;

uint64_t rdmsr(uint32_t index);
void wrmsr(uint32_t index, uint64_t value);

// Writes (value & ~clear) | set back.
inline void updateBits(uint32_t index, uint64_t set, uint64_t clear) {
    wrmsr(index, (rdmsr(index) & ~clear) | set);
}

} // namespace msr
