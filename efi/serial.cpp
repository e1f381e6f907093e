#include "efi/serial.hpp"

#include "hal/console/uart16550.hpp"
#include "hal/cpu/x86.hpp"
#include "messages.hpp"

namespace serial {

namespace {
Text program_tag = msg::LOADER_TAG;
} // namespace

void setTag(Text t) { program_tag = t; }
Text tag() { return program_tag; }

void serialInit() { uart16550::init(uart16550::Modem::DtrRts); }

void serialPutc(uint8_t byte) { uart16550::putc(byte, uart16550::TxWait::Bounded); }

void serialPuts(Text s) { uart16550::puts(s, uart16550::TxWait::Bounded); }

void halt() { x86::haltForever(); }

void fatal(Text text) {
    print(msg::BOOT_FATAL, program_tag, text);
    halt();
}

void internalFault(Text what) {
    print(msg::BOOT_INTERNAL, program_tag, what);
    halt();
}

uint64_t checkedAdd(uint64_t a, uint64_t b, Text what) {
    uint64_t sum;
    // The builtin reports a sum that does not fit in 64 bits; internalFault does not return, so no
    // caller sees a wrapped value.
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
