/*
 * Runs the timer's start-up stage on fake hardware and compares its result, its log line and its
 * exact register and port writes. Each row scripts how far the APIC timer and the TSC move during
 * their PIT waits. The measured APIC count must then come back as the reload value of the periodic
 * tick.
 */
#include <gtest/gtest.h>

#include "hal/time/timer.hpp"
#include "tests/support/lapic_fixture.hpp"

namespace {

using timetest::WINDOW;
using MmioWrites = std::vector<std::pair<uint64_t, uint32_t>>;

class TimerTest : public timetest::LapicFixture {};

TEST_F(TimerTest, CalibrationStartsThePeriodicTickWithTheMeasuredCount) {
    struct Case {
        const char* what;
        uint32_t consumed; // APIC timer counts during the 10 ms wait
        const char* line;
    };
    const Case cases[] = {
        {"1 GHz input clock", 625000,
         "[orik] lapic: timer calibrated 625000 ticks/10ms (62500kHz)\r\n"},
        {"100 MHz input clock", 62500,
         "[orik] lapic: timer calibrated 62500 ticks/10ms (6250kHz)\r\n"},
        {"below one count per ms", 9, "[orik] lapic: timer calibrated 9 ticks/10ms (0kHz)\r\n"},
        {"the whole count", 0xFFFFFFFF,
         "[orik] lapic: timer calibrated 4294967295 ticks/10ms (429496729kHz)\r\n"},
    };
    for (const auto& c : cases) {
        withFrames(8);
        tsc::reset();
        initApic();
        // The APIC timer counts down, so what remains is the starting 0xFFFFFFFF less the counts
        // consumed. 625000 counts in 10 ms are logged as 62500 kHz, while 9 counts are logged as 0
        // kHz because the division by 10 rounds down.
        fake::hw().mmio32[WINDOW + 0x390] = 0xFFFFFFFF - c.consumed;
        fake::hw().tsc_step = 60000000; // 3 GHz over 20 ms

        const timer::Calibration cal = timer::startStage();
        EXPECT_EQ(cal.ticks_per_tick, c.consumed) << c.what;
        EXPECT_EQ(cal.hz, 100u) << c.what;
        EXPECT_EQ(cal.tsc_hz, 3000000000ull) << c.what;
        EXPECT_EQ(tsc::hz(), 3000000000ull) << c.what;
        EXPECT_EQ(fake::hw().serial(), c.line) << c.what;

        // First a masked run (bit 16) from the full count to measure, then periodic mode (bit 17)
        // on vector 0x20. The initial count comes last in each half because writing it starts the
        // countdown.
        const MmioWrites expected = {{WINDOW + 0x3E0, 3},          {WINDOW + 0x320, 0x0001003F},
                                     {WINDOW + 0x380, 0xFFFFFFFF}, {WINDOW + 0x3E0, 3},
                                     {WINDOW + 0x320, 0x00020020}, {WINDOW + 0x380, c.consumed}};
        EXPECT_EQ(fake::hw().mmio_writes, expected) << c.what;

        // 10 ms for the APIC timer, then 20 ms for the TSC.
        std::vector<uint8_t> counts;
        for (auto [port, value] : fake::hw().port_writes)
            if (port == 0x42)
                counts.push_back(value);
        EXPECT_EQ(counts, (std::vector<uint8_t>{0x9A, 0x2E, 0x34, 0x5D})) << c.what;
    }
}

} // namespace
