// What the boot manager asks of the hardware around the other processors'
// start: the bootstrap processor's APIC made ready for the kernel, the wake
// commands, and the waits between them (hal/intr/lapic_boot, hal/time/pit).
#include <gtest/gtest.h>

#include "hal/intr/lapic_boot.hpp"
#include "hal/time/pit.hpp"
#include "tests/fakes/fake_hw.hpp"

namespace {

using MmioWrites = std::vector<std::pair<uint64_t, uint32_t>>;
using MsrWrites = std::vector<std::pair<uint32_t, uint64_t>>;
using PortWrites = std::vector<std::pair<uint16_t, uint8_t>>;

constexpr uint64_t PAGE = 0xFEE00000;
constexpr uint32_t MASKED = 0x10000;

TEST(BootApic, IsMadeReadyInTheModeTheFirmwareLeftIt) {
    struct Case {
        const char* what;
        uint64_t base;
        uint32_t version; // its highest LVT entry number in bits 16..23
        MsrWrites msr_writes;
        MmioWrites mmio_writes;
    };
    const Case cases[] = {
        {"xAPIC with the four entries every APIC has",
         0xFEE00900,
         0x00030014,
         {},
         {{PAGE + 0x80, 0},
          {PAGE + 0xF0, 0x1FF},
          {PAGE + 0x320, MASKED},
          {PAGE + 0x350, MASKED},
          {PAGE + 0x360, MASKED},
          {PAGE + 0x370, MASKED}}},
        {"xAPIC left disabled, with all seven entries",
         0xFEE00100,
         0x00060014,
         {{0x1B, 0xFEE00900}},
         {{PAGE + 0x80, 0},
          {PAGE + 0xF0, 0x1FF},
          {PAGE + 0x320, MASKED},
          {PAGE + 0x350, MASKED},
          {PAGE + 0x360, MASKED},
          {PAGE + 0x370, MASKED},
          {PAGE + 0x340, MASKED},
          {PAGE + 0x330, MASKED},
          {PAGE + 0x2F0, MASKED}}},
        {"x2APIC stays on: the registers are MSRs",
         0xFEE00D00,
         0x00050014,
         {{0x808, 0},
          {0x80F, 0x1FF},
          {0x832, MASKED},
          {0x835, MASKED},
          {0x836, MASKED},
          {0x837, MASKED},
          {0x834, MASKED},
          {0x833, MASKED}},
         {}},
    };
    for (const Case& c : cases) {
        fake::reset();
        fake::hw().msrs[lapic::MSR_APIC_BASE] = c.base;
        fake::hw().msrs[0x803] = c.version;
        fake::hw().mmio32[PAGE + lapic::OFF_VERSION] = c.version;
        lapic::prepareForKernel();
        EXPECT_EQ(fake::hw().msr_writes, c.msr_writes) << c.what;
        EXPECT_EQ(fake::hw().mmio_writes, c.mmio_writes) << c.what;
    }
}

TEST(BootApic, WakeCommandsGoToTheProcessorByItsId) {
    fake::reset();
    fake::hw().msrs[lapic::MSR_APIC_BASE] = 0xFEE00900;
    lapic::sendInit(3);
    lapic::sendStartup(3, 0x8000);
    EXPECT_EQ(fake::hw().mmio_writes, (MmioWrites{{PAGE + 0x310, 3u << 24},
                                                  {PAGE + 0x300, 0x4500},
                                                  {PAGE + 0x310, 3u << 24},
                                                  {PAGE + 0x300, 0x4608}}));
    EXPECT_TRUE(fake::hw().msr_writes.empty());

    // In x2APIC mode the id is the full 32 bits of the one 64-bit write.
    fake::reset();
    fake::hw().msrs[lapic::MSR_APIC_BASE] = 0xFEE00D00;
    lapic::sendInit(0x1234);
    lapic::sendStartup(0x1234, 0x9F000);
    EXPECT_EQ(fake::hw().msr_writes,
              (MsrWrites{{0x830, 0x0000123400004500ull}, {0x830, 0x000012340000469Full}}));
    EXPECT_TRUE(fake::hw().mmio_writes.empty());
}

TEST(BootDelay, EachChunkRestartsChannelTwoWithTheGateLow) {
    fake::reset();
    // 120 ms: 50, 50 and 20 ms. The first chunk's output stays low for two
    // reads; the speaker port reads 0x03 (gate and speaker on) at first.
    auto& script = fake::hw().port_script[pit::PORT_SPEAKER];
    for (uint8_t v : {0x03, 0x00, 0x00, 0x20, 0x00, 0x20, 0x00, 0x20})
        script.push_back(v);
    pit::delayUs(120000);
    auto chunk = [](uint16_t count) {
        return PortWrites{{0x61, 0x00},
                          {0x43, 0xB0},
                          {0x42, uint8_t(count)},
                          {0x42, uint8_t(count >> 8)},
                          {0x61, 0x01}};
    };
    PortWrites expected;
    for (uint16_t count : {59659, 59659, 23863}) // 1193182 Hz
        for (auto w : chunk(count))
            expected.push_back(w);
    EXPECT_EQ(fake::hw().port_writes, expected);
    EXPECT_TRUE(script.empty());

    // A wait shorter than one count still counts once; none at all does nothing.
    fake::reset();
    pit::delayUs(0);
    EXPECT_TRUE(fake::hw().port_writes.empty());
    pit::delayUs(1);
    ASSERT_EQ(fake::hw().port_writes.size(), 5u);
    EXPECT_EQ(fake::hw().port_writes[2], (std::pair<uint16_t, uint8_t>{0x42, 1}));
}

} // namespace
