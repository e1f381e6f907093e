// The time-stamp counter, measured once against the PIT to give the kernel a
// nanosecond clock.
#pragma once

#include <stdint.h>

namespace tsc {

constexpr uint32_t CALIBRATION_MS = 20;
constexpr uint64_t NS_PER_SECOND = 1000000000;

// RDTSC: the full 64-bit counter, EDX:EAX (hal/time/rdtsc.cpp; host tests
// link a fake counter).
uint64_t read();

// Measures the counter over CALIBRATION_MS on the PIT, stores and returns
// the frequency in Hz. Runs once at start-up, before interrupts are on.
uint64_t calibrate();

// The measured frequency, 0 until calibrate has run.
uint64_t hz();

// Nanoseconds since the counter's reset: 0 while uncalibrated; otherwise
// read() x 10^9 / hz() through a 128-bit product, saturating at 2^64 - 1 so
// the clock never wraps back.
uint64_t nowNs();

// The conversion itself, for a given counter value and frequency.
uint64_t ticksToNs(uint64_t ticks, uint64_t hz);

// Back to uncalibrated (each test's fresh instance).
void reset();

} // namespace tsc
