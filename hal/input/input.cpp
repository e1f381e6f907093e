#include "hal/input/input.hpp"

#include "hal/console/uart_receive.hpp"

namespace input {

namespace {

// Slots hold the source in the high byte and the byte in the low one.
uint16_t ring[RING_SLOTS];
// Free-running counts: `head` is written by the tick only, `tail` by the
// reader only. head - tail is the number of bytes held.
uint32_t head = 0;
uint32_t tail = 0;

ansi::Decoder serial_decoder;
ps2kbd::Decoder keyboard_decoder;
// Keyboard bytes were dropped for want of room since the last one stored:
// the next one is preceded by a Source::keyboard_lost slot.
bool keyboard_lost = false;

uint32_t room() { return RING_SLOTS - (head - __atomic_load_n(&tail, __ATOMIC_ACQUIRE)); }

void push(Source source, uint8_t byte) {
    ring[head % RING_SLOTS] = static_cast<uint16_t>(static_cast<uint16_t>(source) << 8 | byte);
    __atomic_store_n(&head, head + 1, __ATOMIC_RELEASE);
}

// Up to BURST bytes of COM1, while the ring has room: what does not fit
// stays in the UART.
void drainSerial() {
    for (uint32_t n = 0; n < BURST && room() > 0; ++n) {
        const std::optional<uint8_t> byte = uart16550::receive();
        if (!byte)
            return;
        push(Source::serial, *byte);
    }
}

// A byte the keyboard controller gave up: into the ring when it has room,
// else dropped, and the reader is told where bytes went missing.
void keyboardByte(uint8_t byte) {
    if (keyboard_lost && room() >= 2) {
        push(Source::keyboard_lost, 0);
        keyboard_lost = false;
    }
    if (!keyboard_lost && room() >= 1)
        push(Source::keyboard, byte);
    else
        keyboard_lost = true;
}

} // namespace

void drain() {
    drainSerial();
    ps2kbd::drain(&keyboardByte);
}

std::optional<Key> nextKey() {
    for (;;) {
        const uint32_t t = tail;
        if (t == __atomic_load_n(&head, __ATOMIC_ACQUIRE))
            return std::nullopt;
        const uint16_t slot = ring[t % RING_SLOTS];
        __atomic_store_n(&tail, t + 1, __ATOMIC_RELEASE);
        const uint8_t byte = static_cast<uint8_t>(slot);
        std::optional<Key> key;
        switch (static_cast<Source>(slot >> 8)) {
        case Source::serial:
            key = serial_decoder.feed(byte);
            break;
        case Source::keyboard:
            key = keyboard_decoder.feed(byte);
            break;
        case Source::keyboard_lost:
            keyboard_decoder.bytesLost();
            break;
        }
        if (key)
            return key;
    }
}

void reset() {
    head = 0;
    tail = 0;
    keyboard_lost = false;
    serial_decoder = ansi::Decoder{};
    keyboard_decoder = ps2kbd::Decoder{};
}

} // namespace input
