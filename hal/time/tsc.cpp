#include "hal/time/tsc.hpp"

#include "hal/time/pit.hpp"

namespace tsc {

namespace {

// Written once by calibrate, before interrupts are enabled; read-only after.
uint64_t tsc_hz = 0;

constexpr uint64_t CALIBRATIONS_PER_SECOND = 1000 / CALIBRATION_MS;
static_assert(1000 % CALIBRATION_MS == 0);

// floor(n / d) for d > 0, or UINT64_MAX when the quotient needs more than 64
// bits. Binary long division in 64-bit steps: the kernel links no compiler
// runtime, so a 128-bit '/' (a call to __udivti3) is not available.
uint64_t divideSaturating(unsigned __int128 n, uint64_t d) {
    uint64_t rem = static_cast<uint64_t>(n >> 64);
    // A quotient of 2^64 or more: only for an absurdly small rate (ticks /
    // rate over ~584 years). Stay at the top instead of wrapping, so the clock
    // never runs backwards.
    if (rem >= d)
        return UINT64_MAX;
    const uint64_t lo = static_cast<uint64_t>(n);
    uint64_t q = 0;
    // Invariant: rem < d before each step.
    for (int bit = 63; bit >= 0; --bit) {
        const bool carry = (rem >> 63) != 0; // 2 x rem would need 65 bits
        rem = (rem << 1) | ((lo >> bit) & 1);
        q <<= 1;
        if (carry || rem >= d) {
            rem -= d; // exact modulo 2^64: the true difference is below d
            q |= 1;
        }
    }
    return q;
}

} // namespace

void reset() { tsc_hz = 0; }

uint64_t hz() { return tsc_hz; }

uint64_t calibrate() {
    const uint64_t start = read();
    pit::sleepMs(CALIBRATION_MS);
    const uint64_t elapsed = read() - start;
    // The measurement is used as it comes: a counter that ran backwards or
    // wildly fast yields a nonsense rate, never a trap. Saturate rather than
    // wrap so the rate at least stays on the right side.
    uint64_t rate;
    if (__builtin_mul_overflow(elapsed, CALIBRATIONS_PER_SECOND, &rate))
        rate = UINT64_MAX;
    tsc_hz = rate;
    return tsc_hz;
}

uint64_t ticksToNs(uint64_t ticks, uint64_t rate) {
    if (rate == 0)
        return 0;
    return divideSaturating(static_cast<unsigned __int128>(ticks) * NS_PER_SECOND, rate);
}

uint64_t nowNs() { return ticksToNs(read(), tsc_hz); }

} // namespace tsc
