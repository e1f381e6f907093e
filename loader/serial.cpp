/*
 * Drives the COM1 UART by polling and builds text, number output and the loader's fatal stops on
 * top of it. Strings and numbers all go out through serialPutc, one byte at a time. serialInit
 * should run before any output, as it sets the baud rate and frame format. The checked arithmetic
 * ends in internalFault on overflow, so its callers only ever see exact results.
 */
#include "loader/serial.hpp"

#include "hal/console/uart16550.hpp"
#include "hal/cpu/x86.hpp"

namespace serial {

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";
constexpr uint16_t COM1 = uart16550::COM1;
constexpr uint16_t THR = COM1 + uart16550::REG_DATA;
constexpr uint16_t LSR = COM1 + uart16550::REG_LSR;

bool transmitterReady() { return (uart16550::in8(LSR) & uart16550::LSR_THRE) != 0; }

} // namespace

void serialInit() {
    // No presence test and nothing read back: a missing UART just swallows
    // the writes, and serialPutc's bounded wait keeps the boot going.
    uart16550::out8(COM1 + uart16550::REG_IER, 0x00);  // UART interrupts off
    // While DLAB is set, the data and IER ports address the divisor latch. It has to be cleared
    // again before any byte is sent.
    uart16550::out8(COM1 + uart16550::REG_LCR, 0x80);  // DLAB on
    uart16550::out8(COM1 + uart16550::REG_DATA, 0x01); // divisor 1: 115200 baud
    uart16550::out8(COM1 + uart16550::REG_IER, 0x00);  // divisor high byte
    uart16550::out8(COM1 + uart16550::REG_LCR, 0x03);  // 8N1, DLAB off
    uart16550::out8(COM1 + uart16550::REG_FCR, 0xC7);  // FIFOs on and cleared
    uart16550::out8(COM1 + uart16550::REG_MCR, 0x03);  // DTR, RTS; OUT2 stays off
}

void serialPutc(uint8_t byte) {
    bool ready = transmitterReady();
    for (uint64_t retry = 0; !ready && retry < PUTC_RETRIES; ++retry)
        ready = transmitterReady();
    // If the wait ran out, the byte is dropped and the caller is not told.
    if (ready)
        uart16550::out8(THR, byte);
}

void serialPuts(Text s) {
    for (uint64_t i = 0; i < s.len; ++i)
        serialPutc(static_cast<uint8_t>(s.ptr[i]));
}

void serialPutHex(uint64_t value) {
    serialPuts("0x");
    bool started = false;
    for (int shift = 60; shift >= 0; shift -= 4) {
        uint64_t digit = (value >> shift) & 0xF;
        // Skips leading zeros but keeps the last digit: 0x1f prints as 0x1f and 0 as 0x0.
        started = started || digit != 0 || shift == 0;
        if (started)
            serialPutc(static_cast<uint8_t>(HEX_DIGITS[digit]));
    }
}

void serialPutDec(uint64_t value) {
    // Enough for the largest uint64_t, 18446744073709551615, which has 20 digits.
    char digits[20];
    int n = 0;
    // Digits come out lowest first, so 407 is stored as 7, 0, 4 and sent backwards. The body runs
    // once even for 0, which prints one digit.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        serialPutc(static_cast<uint8_t>(digits[--n]));
}

void halt() { x86::haltForever(); }

void fatal(Text text) {
    serialPuts("[initvorn] 装载失败：");
    serialPuts(text);
    serialPuts("\r\n");
    halt();
}

void internalFault(Text what) {
    serialPuts("[initvorn] 装载失败：内部检查失败：");
    serialPuts(what);
    serialPuts("\r\n");
    halt();
}

uint64_t checkedAdd(uint64_t a, uint64_t b, Text what) {
    uint64_t sum;
    // The builtin returns true when the sum does not fit; internalFault does not return, so a
    // wrapped sum never leaves here.
    if (__builtin_add_overflow(a, b, &sum))
        internalFault(what);
    return sum;
}

uint64_t checkedMul(uint64_t a, uint64_t b, Text what) {
    uint64_t product;
    if (__builtin_mul_overflow(a, b, &product))
        internalFault(what);
    return product;
}

} // namespace serial
