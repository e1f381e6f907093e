#include <gtest/gtest.h>

#include "hal/time/pit.hpp"
#include "tests/fakes/fake_hw.hpp"

namespace {

using PortWrites = std::vector<std::pair<uint16_t, uint8_t>>;

class PitTest : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
};

TEST_F(PitTest, SleepProgramsChannelTwoAndWaitsForItsOutput) {
    struct Case {
        uint32_t ms;
        uint8_t lo, hi; // 1193 x ms
        uint8_t gate;   // what the speaker port reads before the wait
        uint32_t spins; // reads with the output still low
    };
    const Case cases[] = {
        {10, 0x9A, 0x2E, 0x00, 3}, // 11930
        {20, 0x34, 0x5D, 0x00, 0}, // 23860
        {1, 0xA9, 0x04, 0x03, 1},  // 1193; gate and speaker were on
        {54, 0xA6, 0xFB, 0xFF, 2}, // 64422, the largest count that fits
        {10, 0x9A, 0x2E, 0x20, 5}, // a stale output bit must not end the wait
    };
    for (const auto& c : cases) {
        fake::reset();
        auto& script = fake::hw().port_script[pit::PORT_SPEAKER];
        script.push_back(c.gate);
        for (uint32_t i = 0; i < c.spins; ++i)
            script.push_back(0x00);
        script.push_back(0x20); // terminal count reached
        pit::sleepMs(c.ms);

        const uint8_t idle = c.gate & 0xFC;
        const PortWrites expected = {
            {0x43, 0xB0}, {0x42, c.lo}, {0x42, c.hi}, {0x61, uint8_t(idle | 1)}, {0x61, idle}};
        EXPECT_EQ(fake::hw().port_writes, expected) << c.ms << " ms";
        EXPECT_TRUE(fake::hw().port_script[pit::PORT_SPEAKER].empty()) << c.ms << " ms";
        EXPECT_EQ(fake::hw().port_reads.size(), c.spins + 2) << c.ms << " ms";
    }
}

TEST_F(PitTest, WaitsTheCountCannotExpressAreRefused) {
    for (uint32_t ms : {0u, 55u, 1000u, 0xFFFFFFFFu}) {
        fake::reset();
        EXPECT_THROW(pit::sleepMs(ms), fake::Trapped) << ms;
        EXPECT_TRUE(fake::hw().port_writes.empty()) << ms;
    }
}

} // namespace
