// COM1's receiver, polled: the kernel's way to read what a terminal on the
// serial line types. Apart from the transmit side because only the kernel
// reads; the boot programs only write.
#pragma once

#include <optional>
#include <stdint.h>

#include "hal/console/uart16550.hpp"

namespace uart16550 {

// What the line-status register reads where no UART answers: every bit set,
// which no working 16550 shows (its error-in-FIFO bit cannot be set with the
// transmitter idle and nothing received).
constexpr uint8_t LSR_ABSENT = 0xFF;

// The next received byte, when one waits; absent when none does or no UART
// answers. One status poll, then the data register.
std::optional<uint8_t> receive();

} // namespace uart16550
