/*
 * Drives the serial port's init and putc against the fake machine, which logs port traffic and
 * answers reads from a script or a fixed line status. Each test resets the fake first, so its logs
 * hold just that test's accesses and polls can be counted exactly.
 */
#include <gtest/gtest.h>

#include "hal/console/uart16550.hpp"
#include "tests/fakes/fake_hw.hpp"

namespace {

class Uart16550Test : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
};

TEST_F(Uart16550Test, InitWritesSevenRegistersAndOnlyTheModemControlDiffers) {
    struct Case {
        uart16550::Modem modem;
        uint8_t mcr;
    };
    const Case cases[] = {
        {uart16550::Modem::DtrRtsOut2, 0x0B}, // the kernel
        {uart16550::Modem::DtrRts, 0x03},     // the loader
    };
    for (const Case& c : cases) {
        fake::reset();
        uart16550::init(c.modem);
        // Order matters: 0x80 to 0x3FB opens the divisor latch, so the next writes to 0x3F8 and
        // 0x3F9 set divisor 1; 0x03 closes it again and selects 8N1.
        const std::vector<std::pair<uint16_t, uint8_t>> expected = {
            {0x3F9, 0x00}, {0x3FB, 0x80}, {0x3F8, 0x01}, {0x3F9, 0x00},
            {0x3FB, 0x03}, {0x3FA, 0xC7}, {0x3FC, c.mcr}};
        EXPECT_EQ(fake::hw().port_writes, expected);
        EXPECT_TRUE(fake::hw().port_reads.empty());
    }
}

TEST_F(Uart16550Test, ABytePollsUntilTheTransmitterEmpties) {
    // Busy three times, then ready: both waits send the byte after four reads.
    for (uart16550::TxWait wait : {uart16550::TxWait::Forever, uart16550::TxWait::Bounded}) {
        fake::reset();
        fake::hw().port_script[0x3FD] = {0x00, 0x00, 0x00, 0x60};
        uart16550::putc('A', wait);
        EXPECT_EQ(fake::hw().port_reads.size(), 4u);
        EXPECT_EQ(fake::hw().serial(), "A");
    }
}

TEST_F(Uart16550Test, ABoundedByteIsDroppedWhenItsBudgetRunsOut) {
    fake::hw().lsr_value = 0x00;
    uart16550::putc('A', uart16550::TxWait::Bounded);
    // The first read is not a retry, hence the extra one.
    EXPECT_EQ(fake::hw().lsr_reads, 1 + uart16550::BOUNDED_RETRIES);
    EXPECT_TRUE(fake::hw().port_writes.empty());
}

} // namespace
