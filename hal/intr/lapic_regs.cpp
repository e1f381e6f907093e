#include "hal/intr/lapic_regs.hpp"

namespace lapic {

// Device registers: every access must reach the device, exactly 32 bits wide.
uint32_t load32(uint64_t addr) { return *reinterpret_cast<volatile uint32_t*>(addr); }
void store32(uint64_t addr, uint32_t value) { *reinterpret_cast<volatile uint32_t*>(addr) = value; }

} // namespace lapic
