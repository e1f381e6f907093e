// Channel 2 of the 8254 programmable interval timer, used only as a known
// clock: the kernel measures the APIC timer and the TSC against it, the boot
// manager waits with it while it wakes the other processors. Channel 2 is the one
// whose gate and output the speaker port exposes, so it can be polled
// without interrupts.
#pragma once

#include <stdint.h>

namespace pit {

constexpr uint32_t PIT_FREQ = 1193182; // Hz, the 8254 input clock
constexpr uint16_t PORT_CH2 = 0x42;
constexpr uint16_t PORT_CMD = 0x43;
constexpr uint16_t PORT_SPEAKER = 0x61;

// Control word: channel 2, low byte then high byte, mode 0 (interrupt on
// terminal count), binary.
constexpr uint8_t CMD_CH2_MODE0 = 0xB0;
// Speaker port bits: 0 gates channel 2, 1 enables the speaker, 5 reads
// channel 2's output (high once the count has run out).
constexpr uint8_t SPEAKER_GATE = 0x01;
constexpr uint8_t SPEAKER_ON = 0x02;
constexpr uint8_t SPEAKER_OUT2 = 0x20;

// The reload count is 16 bits wide: 1193 x 54 still fits, 55 would not. A
// count of 0 would mean 65536 to the chip, so 0 ms is no shorter wait.
constexpr uint32_t MAX_SLEEP_MS = 54;

// Busy-waits `ms` milliseconds (1..MAX_SLEEP_MS; anything else is a caller
// bug and traps).
void sleepMs(uint32_t ms);

// The boot manager's wait (hal/time/pit_delay.cpp): `us` microseconds in
// counts of at most DELAY_CHUNK_US, each restarted with the gate low. A count
// whose output never rises is given up after DELAY_POLL_LIMIT reads, so a
// machine without the timer does not hang.
constexpr uint64_t DELAY_CHUNK_US = 50000;
constexpr uint64_t DELAY_POLL_LIMIT = 100000000;
void delayUs(uint64_t us);

} // namespace pit
