#include "hal/console/uart16550.hpp"

#include "hal/cpu/x86.hpp"
#include "lib/fmt.hpp"

namespace uart16550 {

using x86::in8;
using x86::out8;

namespace {
bool transmitterReady() { return (in8(COM1 + REG_LSR) & LSR_THRE) != 0; }
} // namespace

void init(Modem modem) {
    out8(COM1 + REG_IER, 0x00);  // all UART interrupts off
    out8(COM1 + REG_LCR, 0x80);  // DLAB on, to reach the divisor latch
    out8(COM1 + REG_DATA, 0x01); // divisor 1: 115200 baud on the 1.8432 MHz clock
    out8(COM1 + REG_IER, 0x00);  // divisor high byte
    out8(COM1 + REG_LCR, 0x03);  // 8 data bits, no parity, 1 stop bit, DLAB off
    out8(COM1 + REG_FCR, 0xC7);  // FIFOs on and cleared, 14-byte receive trigger
    out8(COM1 + REG_MCR, static_cast<uint8_t>(modem));
}

void putc(uint8_t byte, TxWait wait) {
    bool ready = transmitterReady();
    if (wait == TxWait::Forever) {
        while (!ready)
            ready = transmitterReady();
    } else {
        for (uint64_t retry = 0; !ready && retry < BOUNDED_RETRIES; ++retry)
            ready = transmitterReady();
    }
    if (ready)
        out8(COM1 + REG_DATA, byte);
}

void puts(Text s, TxWait wait) {
    for (uint64_t i = 0; i < s.len; ++i)
        putc(static_cast<uint8_t>(s.ptr[i]), wait);
}

void putHex(uint64_t value) {
    char buf[fmt::HEX_CHARS];
    puts(fmt::hex16(value, buf));
}

void putDec(uint64_t value) {
    char buf[fmt::DEC_DIGITS];
    puts(fmt::dec(value, buf));
}

} // namespace uart16550
