#include "hal/time/timer.hpp"

#include "hal/intr/lapic.hpp"
#include "hal/time/pit.hpp"
#include "hal/time/tsc.hpp"
#include "lib/logsink.hpp"

namespace timer {

Calibration calibrateAndStart() {
    lapic::startCounting(CALIBRATION_START);
    pit::sleepMs(TICK_MS);
    const uint32_t elapsed = CALIBRATION_START - lapic::timerCurrent();
    // From here on vector 32 arrives every TICK_MS on this processor (once
    // interrupts are enabled).
    lapic::startPeriodic(elapsed);
    const uint64_t tsc_hz = tsc::calibrate();
    return Calibration{elapsed, TICK_HZ, tsc_hz};
}

Calibration startStage() {
    const Calibration cal = calibrateAndStart();
    // Counts per millisecond, shown as kHz.
    logsink::print("[orik] lapic: timer calibrated {} ticks/10ms ({}kHz)\r\n", cal.ticks_per_tick,
                   cal.ticks_per_tick / TICK_MS);
    return cal;
}

} // namespace timer
