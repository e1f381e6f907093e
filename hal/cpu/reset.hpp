// Resetting the machine, the ways a PC offers, most common first: the 8042
// keyboard controller's reset pulse; the reset-control register at 0xCF9 for
// machines without one; and, should neither answer, a triple fault (an
// interrupt with an empty IDT), which every processor turns into a reset.
#pragma once

#include <stdint.h>

namespace reset {

// The reset-control register of PC chipsets: bit 1 asks for a hard reset,
// which bit 2 going from 0 to 1 starts.
constexpr uint16_t PORT_RESET_CONTROL = 0xCF9;
constexpr uint8_t RESET_CONTROL_HARD = 0x02;
constexpr uint8_t RESET_CONTROL_START = 0x04;

[[noreturn]] void machine();

} // namespace reset
