#include "hal/console/uart16550.hpp"

namespace uart16550 {

namespace {
constexpr char HEX_DIGITS[] = "0123456789abcdef";
}

void init() {
    out8(COM1 + REG_IER, 0x00);  // all UART interrupts off
    out8(COM1 + REG_LCR, 0x80);  // DLAB on, to reach the divisor latch
    out8(COM1 + REG_DATA, 0x01); // divisor 1: 115200 baud on the 1.8432 MHz clock
    out8(COM1 + REG_IER, 0x00);
    out8(COM1 + REG_LCR, 0x03); // 8 data bits, no parity, 1 stop bit, DLAB off
    out8(COM1 + REG_FCR, 0xC7); // FIFOs on and cleared, 14-byte receive trigger
    out8(COM1 + REG_MCR, 0x0B); // DTR, RTS, OUT2
}

void putc(uint8_t byte) {
    while ((in8(COM1 + REG_LSR) & LSR_THRE) == 0) {
    }
    out8(COM1 + REG_DATA, byte);
}

void puts(Text s) {
    for (uint64_t i = 0; i < s.len; ++i)
        putc(static_cast<uint8_t>(s.ptr[i]));
}

void putHex(uint64_t value) {
    putc('0');
    putc('x');
    for (int shift = 60; shift >= 0; shift -= 4)
        putc(HEX_DIGITS[(value >> shift) & 0xF]);
}

void putDec(uint64_t value) {
    if (value == 0) {
        putc('0');
        return;
    }
    char digits[20];
    int n = 0;
    while (value != 0) {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    while (n > 0)
        putc(static_cast<uint8_t>(digits[--n]));
}

} // namespace uart16550
