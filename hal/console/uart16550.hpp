// The first PC serial port, a 16550 at COM1, driven by polling. The kernel's
// only output device.
#pragma once

#include <stdint.h>

#include "lib/text.hpp"

namespace uart16550 {

constexpr uint16_t COM1 = 0x3F8;
constexpr uint8_t LSR_THRE = 0x20; // line status: transmit holding register empty

// Register offsets from COM1 (16550 data sheet register map).
constexpr uint16_t REG_DATA = 0; // THR on write; DLL while DLAB=1
constexpr uint16_t REG_IER = 1;  // DLM while DLAB=1
constexpr uint16_t REG_FCR = 2;
constexpr uint16_t REG_LCR = 3;
constexpr uint16_t REG_MCR = 4;
constexpr uint16_t REG_LSR = 5;

// One `out` / `in` instruction each (hal/console/port.cpp).
void out8(uint16_t port, uint8_t value);
uint8_t in8(uint16_t port);

void init();
void putc(uint8_t byte);
void puts(Text s);
void putHex(uint64_t value);
void putDec(uint64_t value);

} // namespace uart16550
