// The first PC serial port, a 16550 at COM1, driven by polling. The only
// output device of both the kernel and the loader; they program the line the
// same way except for the modem-control value, and differ in how long a byte
// may wait for the transmitter.
#pragma once

#include <stdint.h>

#include "lib/text.hpp"

namespace uart16550 {

constexpr uint16_t COM1 = 0x3F8;
constexpr uint8_t LSR_THRE = 0x20; // line status: transmit holding register empty
constexpr uint8_t LSR_DR = 0x01;   // line status: a received byte waits

// Register offsets from COM1 (16550 data sheet register map).
constexpr uint16_t REG_DATA = 0; // THR on write; DLL while DLAB=1
constexpr uint16_t REG_IER = 1;  // DLM while DLAB=1
constexpr uint16_t REG_FCR = 2;
constexpr uint16_t REG_LCR = 3;
constexpr uint16_t REG_MCR = 4;
constexpr uint16_t REG_LSR = 5;

// The modem-control value init writes last: DTR and RTS for both programs;
// OUT2, which gates the UART's interrupt line on PC boards, only for the
// kernel.
enum class Modem : uint8_t {
    DtrRts = 0x03,
    DtrRtsOut2 = 0x0B,
};

// How long a byte waits for the transmitter. `Bounded` reads the line status
// at most 1 + BOUNDED_RETRIES times and then drops the byte, so a dead or
// absent UART cannot hang the loader; the kernel waits as long as it takes.
enum class TxWait : uint8_t { Forever, Bounded };
constexpr uint64_t BOUNDED_RETRIES = 10'000'001;

// 115200 baud 8N1, FIFOs on and cleared, interrupts off: seven port writes,
// no presence test, nothing read back.
void init(Modem modem);
// One status poll (or up to the budget), then the byte to the data register.
void putc(uint8_t byte, TxWait wait = TxWait::Forever);
void puts(Text s, TxWait wait = TxWait::Forever);
// "0x" + 16 lower-case digits.
void putHex(uint64_t value);
// Decimal, no padding.
void putDec(uint64_t value);

} // namespace uart16550
