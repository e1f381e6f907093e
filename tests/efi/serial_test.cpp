/*
 * Runs the serial output code against fake hardware that records port writes and counts reads of
 * the line status register. Tests compare the collected output, or the raw register traffic, with
 * exact expectations. The fake's state is global, so it is reset before each test and again
 * wherever a test starts a new measurement.
 */
#include <gtest/gtest.h>

#include "efi/serial.hpp"
#include "tests/fakes/fake_hw.hpp"

namespace {

class SerialTest : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
};

// Order matters because 0x80 in 0x3FB switches 0x3F8 and 0x3F9 to the baud divisor, set here to 1;
// writing 0x03 there switches them back and selects 8 data bits, no parity and one stop bit.
TEST_F(SerialTest, InitWritesTheSevenRegistersInOrderAndReadsNothing) {
    serial::serialInit();
    const std::vector<std::pair<uint16_t, uint8_t>> expected = {
        {0x3F9, 0x00}, {0x3FB, 0x80}, {0x3F8, 0x01}, {0x3F9, 0x00},
        {0x3FB, 0x03}, {0x3FA, 0xC7}, {0x3FC, 0x03}};
    EXPECT_EQ(fake::hw().port_writes, expected);
    EXPECT_EQ(fake::hw().lsr_reads, 0u);
}

// Zero must still give one digit, and the largest 64-bit value must fit: 16 digits in hex, 20 in
// decimal.
TEST_F(SerialTest, NumbersAreWrittenWithoutLeadingZeros) {
    struct Case {
        bool hex;
        uint64_t value;
        const char* text;
    };
    const Case cases[] = {
        {true, 0, "0x0"},
        {true, 0x1000, "0x1000"},
        {true, 0xf, "0xf"},
        {true, 0xffff800000000000ull, "0xffff800000000000"},
        {true, 0x1000000000000000ull, "0x1000000000000000"},
        {false, 0, "0"},
        {false, 7, "7"},
        {false, 442368, "442368"},
        {false, 18446744073709551615ull, "18446744073709551615"},
    };
    for (const Case& c : cases) {
        fake::reset();
        c.hex ? serial::print("{h}", c.value) : serial::print("{}", c.value);
        EXPECT_EQ(fake::hw().serial(), c.text) << c.text;
    }
}

TEST_F(SerialTest, EachByteWaitsForTheTransmitterOnlyWithinItsBudget) {
    // A transmitter that never empties: every byte costs exactly its budget
    // of status reads and is dropped; the output stays empty.
    fake::hw().lsr_value = 0x00;
    serial::print("{h}", uint64_t{0}); // "0x0": three bytes
    // An exact count, so changing the wait loop's bound by even one read fails here.
    EXPECT_EQ(fake::hw().lsr_reads, 3 * 10'000'002u);
    EXPECT_TRUE(fake::hw().port_writes.empty());

    // A ready transmitter costs one read per byte.
    fake::reset();
    serial::serialPuts("ab");
    // An empty text must not touch the status register: the two reads below both belong to "ab".
    serial::serialPuts(Text());
    EXPECT_EQ(fake::hw().lsr_reads, 2u);
    EXPECT_EQ(fake::hw().serial(), "ab");
}

TEST_F(SerialTest, PrintWritesAWholeLineInOneCall) {
    serial::print("[initvorn] 内核入口={h} 段={} 映像={} 字节，落点={h} → {h}\r\n",
                  0xffffffff80000000ull, uint32_t{4}, uint64_t{442368}, uint64_t{0xe2a2000},
                  0xffffffff80000000ull);
    EXPECT_EQ(fake::hw().serial(), "[initvorn] 内核入口=0xffffffff80000000 段=4 映像=442368 "
                                   "字节，落点=0xe2a2000 → 0xffffffff80000000\r\n");
}

// The fake turns a halt into a Halted exception, which lets the test go on and inspect the output
// after a call that otherwise would not return.
TEST_F(SerialTest, StopsPrintTheirLineAndHaltWithInterruptsOff) {
    EXPECT_THROW(serial::fatal("没有引导服务"), fake::Halted);
    EXPECT_EQ(fake::hw().serial(), "[initvorn] 装载失败：没有引导服务\r\n");
    EXPECT_FALSE(fake::hw().interrupts_enabled);

    fake::reset();
    EXPECT_THROW(serial::checkedAdd(~0ull, 1, "映像大小溢出"), fake::Halted);
    EXPECT_EQ(fake::hw().serial(), "[initvorn] 装载失败：内部检查失败：映像大小溢出\r\n");
    fake::reset();
    EXPECT_THROW(serial::checkedMul(1ull << 32, 1ull << 32, "x"), fake::Halted);
    // The largest sum that still fits is returned rather than treated as overflow.
    EXPECT_EQ(serial::checkedAdd(~0ull - 1, 1, "x"), ~0ull);
}

} // namespace
