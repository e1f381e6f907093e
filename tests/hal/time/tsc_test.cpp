/*
 * Checks the TSC clock in three steps: the pure conversion from ticks to nanoseconds, the
 * calibration that measures the counter's rate over a PIT wait, and the current time, which
 * combines the two. The fake counter is set through its value and its step per reading. The
 * calibrated rate is kept between calls, so the fixture clears it before each test.
 */
#include <gtest/gtest.h>

#include "hal/time/tsc.hpp"
#include "tests/fakes/fake_hw.hpp"

namespace {

constexpr uint64_t TWO_32 = 1ull << 32;

class TscTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        tsc::reset();
    }
};

TEST_F(TscTest, TicksBecomeNanosecondsWithoutOverflow) {
    struct Case {
        const char* what;
        uint64_t ticks, hz, ns;
    };
    // The result is ticks x 10^9 / hz, rounded down: 2 ticks at 3 GHz are 0.67 ns, so 0. A rate of
    // 0 gives 0 instead of dividing by it. In the last row 2^63 x 20000000 does not fit in 64
    // bits, so the result stays at the maximum.
    const Case cases[] = {
        {"uncalibrated", 123456789, 0, 0},
        {"uncalibrated, counter at the top", UINT64_MAX, 0, 0},
        {"zero ticks", 0, 3000000000ull, 0},
        {"1 GHz is the identity below 2^32", TWO_32 - 1, 1000000000, TWO_32 - 1},
        {"1 GHz is the identity at 2^32", TWO_32, 1000000000, TWO_32},
        // ticks x 10^9 passes 2^64 from here on: a 64-bit product would wrap.
        {"1 GHz, 2^40 ticks", 1ull << 40, 1000000000, 1ull << 40},
        {"1 GHz, counter at the top", UINT64_MAX, 1000000000, UINT64_MAX},
        {"3 GHz, 2^32 seconds", 3000000000ull * TWO_32, 3000000000ull, 1000000000ull * TWO_32},
        {"3 GHz rounds down", 2, 3000000000ull, 0},
        {"2 GHz, counter at the top", UINT64_MAX, 2000000000, UINT64_MAX / 2},
        {"quotient past 2^64 saturates", 1ull << 63, 50, UINT64_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tsc::ticksToNs(c.ticks, c.hz), c.ns) << c.what;
}

TEST_F(TscTest, CalibrationMeasuresTwentyMillisecondsOnThePit) {
    struct Case {
        uint64_t elapsed; // counts during the 20 ms wait
        uint64_t hz;
    };
    // The rate is the elapsed count x 50, as 20 ms is a fiftieth of a second: 60000000 x 50 = 3
    // GHz. In the last row the counter goes from 1000 to 999, and the unsigned difference is
    // UINT64_MAX.
    const Case cases[] = {
        {60000000, 3000000000ull},
        {1, 50},
        {0, 0},                   // a counter that did not move leaves the clock at 0
        {UINT64_MAX, UINT64_MAX}, // ran backwards: saturates instead of wrapping
    };
    for (const auto& c : cases) {
        fake::reset();
        tsc::reset();
        fake::hw().tsc = 1000;
        fake::hw().tsc_step = c.elapsed;
        EXPECT_EQ(tsc::calibrate(), c.hz) << c.elapsed;
        EXPECT_EQ(tsc::hz(), c.hz) << c.elapsed;
        // 20 ms on channel 2: 23860 counts.
        ASSERT_GE(fake::hw().port_writes.size(), 3u);
        // Write 0 is the control word; the count follows low byte first, 0x5D34 = 23860.
        EXPECT_EQ(fake::hw().port_writes[1], std::make_pair(uint16_t(0x42), uint8_t(0x34)));
        EXPECT_EQ(fake::hw().port_writes[2], std::make_pair(uint16_t(0x42), uint8_t(0x5D)));
    }
}

TEST_F(TscTest, NowIsZeroUntilCalibrated) {
    fake::hw().tsc = 5000000000ull;
    EXPECT_EQ(tsc::nowNs(), 0u);
}

TEST_F(TscTest, NowGrowsMonotonicallyAcrossTwoToThe32) {
    fake::hw().tsc_step = 60000000; // 3 GHz
    ASSERT_EQ(tsc::calibrate(), 3000000000ull);
    fake::hw().tsc = TWO_32 - 4;
    fake::hw().tsc_step = 1;
    uint64_t last = 0;
    for (int i = 0; i < 8; ++i) {
        // Peeking at the field does not advance the counter, so this is the very value nowNs is
        // about to read.
        const uint64_t ticks = fake::hw().tsc;
        const uint64_t now = tsc::nowNs();
        EXPECT_GE(now, last) << ticks;
        EXPECT_EQ(now, ticks / 3) << ticks;
        last = now;
    }
    // The eighth reading is 2^32 + 3, so this holds only if the loop really crossed the boundary.
    EXPECT_GE(last, TWO_32 / 3);
}

} // namespace
