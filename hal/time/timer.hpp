// The scheduler tick: the bootstrap processor's local APIC timer in periodic
// mode at 100 Hz. Its input clock is unknown in advance, so it is measured
// once against the PIT, and the TSC with it.
#pragma once

#include <stdint.h>

namespace timer {

constexpr uint32_t TICK_MS = 10;
constexpr uint64_t TICK_HZ = 1000 / TICK_MS;
// The calibration count starts here and runs down while the PIT waits.
constexpr uint32_t CALIBRATION_START = 0xFFFFFFFF;

struct Calibration {
    uint64_t ticks_per_tick; // APIC timer counts per TICK_MS
    uint64_t hz;             // ticks per second, TICK_HZ
    uint64_t tsc_hz;
};

// Measures the APIC timer over one tick, starts it periodically with that
// count, then measures the TSC. Needs lapic.init; interrupts still off.
Calibration calibrateAndStart();

// Start-up: calibrateAndStart, then prints
// "[orik] lapic: timer calibrated <n> ticks/10ms (<n / 10>kHz)".
Calibration startStage();

} // namespace timer
