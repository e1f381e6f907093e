// The kernel's keyboard input: COM1's receiver and the PS/2 keyboard. The
// timer tick polls both into one small ring of raw bytes; the reader takes
// keys from it in idle time, each byte decoded by its device's decoder
// (escape sequences on the serial line, scan codes on the keyboard).
//
// The tick only moves bytes. From COM1 only while the ring has room: what
// does not fit stays in the UART, which holds further input back until it is
// read, so a paste is delivered whole, a few dozen bytes a tick. The keyboard
// holds nothing back: what its small buffer cannot take is dropped, so the
// tick empties the controller every time, and bytes the ring has no room for
// are dropped here, with a mark in the ring that makes the keyboard's
// decoder forget the modifiers it saw held (their releases may be among the
// lost bytes). One producer (the tick, interrupts off) and one reader (the
// idle task): the ring needs no lock.
#pragma once

#include <optional>
#include <stdint.h>

#include "hal/console/uart16550.hpp"
#include "hal/input/ansi.hpp"
#include "hal/input/key.hpp"
#include "hal/input/ps2kbd.hpp"

namespace input {

// Raw bytes the ring holds (a power of two).
constexpr uint32_t RING_SLOTS = 256;
static_assert((RING_SLOTS & (RING_SLOTS - 1)) == 0);
// Bytes one tick takes from COM1 at most (the keyboard's bound is
// ps2kbd::DRAIN_LIMIT): a device that keeps saying a byte waits (a broken
// one, or input faster than the tick) cannot hold the tick.
constexpr uint32_t BURST = 64;

// Where a ring slot's byte came from; keyboard_lost marks where keyboard
// bytes were dropped (its byte means nothing).
enum class Source : uint8_t { serial, keyboard, keyboard_lost };

// Both devices' status registers: the keyboard controller's in the high
// byte, COM1's line status in the low byte. A device that is not there reads
// all ones and so asks for a drain, which finds nothing.
//
// These two port reads are all a tick without input costs, so in the kernel
// they are inline, and arranged to need one test: the keyboard status (port
// 0x64 fits the instruction) moves to AH before the line status lands in AL.
// Host builds link the recording fake's definition instead.
#if VORN_KERNEL
inline uint16_t readStatus() {
    uint16_t status;
    asm volatile("inb %[kbd], %%al\n\tmovb %%al, %%ah\n\tinb %%dx, %%al"
                 : "=a"(status)
                 : [kbd] "i"(ps2kbd::PORT_STATUS), "d"(uart16550::COM1 + uart16550::REG_LSR));
    return status;
}
#else
uint16_t readStatus();
#endif
// A byte waits in either device.
constexpr uint16_t WAITING =
    uart16550::LSR_DR | static_cast<uint16_t>(ps2kbd::STATUS_OUTPUT_FULL << 8);

// Both devices' waiting bytes into the ring, as far as it has room.
void drain();

// The timer tick's part: two status reads, and the drain only when a byte
// waits. Inline, so that a tick without input pays the reads and one branch.
inline void poll() {
    if (readStatus() & WAITING)
        drain();
}

// The next key typed on either device, decoded; absent when the ring holds
// none. Bytes that complete no key (a release, part of an escape sequence)
// are consumed on the way.
std::optional<Key> nextKey();

// An empty ring and fresh decoders (each test's fresh instance).
void reset();

} // namespace input
