/*
 * Checks kernel log output against fake hardware that records port writes, line status reads,
 * serial text and the interrupt flag. The tests call klog directly and then compare what the fake
 * recorded, byte for byte. Sink tests also register recording functions, which append to one
 * shared list together with a snapshot of COM1 at that moment, so order across outputs can be
 * checked. Registered sinks outlive a single call, so their fixture empties the list before each
 * test and unregisters them after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hal/console/uart16550.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "tests/fakes/fake_hw.hpp"

namespace {

class KlogTest : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
};

// What a sink was given, and what COM1 and the interrupt flag showed then.
struct Got {
    char sink;
    std::string text;
    std::string serial;
    bool interrupts;
    bool operator==(const Got&) const = default;
};
// Global because a sink is a plain function that receives only the text and has no place for a
// pointer to the running test.
std::vector<Got> got;

// Each NAME yields a separate function with its own address, so 'a' and 'b' count as different
// sinks while 'a' added twice is the same one.
template <char NAME>
void recordingSink(Text s) {
    got.push_back(
        {NAME, std::string(s.ptr, s.len), fake::hw().serial(), fake::hw().interrupts_enabled});
}

class KlogSinkTest : public KlogTest {
  protected:
    void SetUp() override {
        KlogTest::SetUp();
        got.clear();
    }
    // Removes all three whichever were added, since removing an absent sink does nothing. One left
    // behind would take one of the two places in the next test.
    void TearDown() override {
        klog::removeSink(&recordingSink<'a'>);
        klog::removeSink(&recordingSink<'b'>);
        klog::removeSink(&recordingSink<'c'>);
    }
};

TEST_F(KlogTest, InitProgramsTheLineInOrder) {
    klog::init();
    // Order matters: 0x80 in the line control register turns 0x3F8 and 0x3F9 into the divisor
    // bytes, and the later 0x03 turns them back. That is why 0x3F9 appears twice with different
    // meanings.
    const std::vector<std::pair<uint16_t, uint8_t>> expected = {
        {0x3F9, 0x00}, {0x3FB, 0x80}, {0x3F8, 0x01}, {0x3F9, 0x00},
        {0x3FB, 0x03}, {0x3FA, 0xC7}, {0x3FC, 0x0B}};
    EXPECT_EQ(fake::hw().port_writes, expected);
    EXPECT_EQ(fake::hw().lsr_reads, 0u);
}

TEST_F(KlogTest, NumbersAreFormattedExactly) {
    struct Case {
        bool hex;
        uint64_t value;
        const char* text;
    };
    // Hex is padded to 16 lowercase digits, so 0xABC gets 13 leading zeros. Decimal has no
    // padding, yet zero still prints one digit.
    const Case cases[] = {
        {true, 0, "0x0000000000000000"},
        {true, 0xffffffff80000000ull, "0xffffffff80000000"},
        {true, 0xABCull, "0x0000000000000abc"},
        {false, 0, "0"},
        {false, 10, "10"},
        {false, 18446744073709551615ull, "18446744073709551615"},
    };
    for (const auto& c : cases) {
        fake::reset();
        c.hex ? klog::putHex(c.value) : klog::putDec(c.value);
        EXPECT_EQ(fake::hw().serial(), c.text);
    }
}

TEST_F(KlogTest, EveryBytePollsTheLineStatusFirst) {
    klog::puts("abc");
    EXPECT_EQ(fake::hw().lsr_reads, 3u);
    klog::puts("");
    EXPECT_EQ(fake::hw().lsr_reads, 3u);
    EXPECT_EQ(fake::hw().serial(), "abc");
}

TEST_F(KlogTest, LineCarriesUtf8UnchangedAndEndsInCrLf) {
    klog::line("orik", "boot: 引导事实已收编");
    EXPECT_EQ(fake::hw().serial(), "[orik] boot: 引导事实已收编\r\n");
}

TEST_F(KlogTest, PrintWritesAWholeLineInOneCall) {
    klog::print("[orik] smp: {} cpu online (bsp_lapic_id={})\r\n", uint64_t{4}, uint32_t{0});
    klog::print("[orik] kernel phys={x} virt={x}\r\n", uint64_t{0xe2a2000}, 0xffffffff80000000ull);
    EXPECT_EQ(fake::hw().serial(),
              "[orik] smp: 4 cpu online (bsp_lapic_id=0)\r\n"
              "[orik] kernel phys=0x000000000e2a2000 virt=0xffffffff80000000\r\n");
    // Every byte still polls the line status first.
    EXPECT_EQ(fake::hw().lsr_reads, fake::hw().serial().size());
}

// One call's text goes out with interrupts off, so no task switch lands in
// the middle of it; afterwards they are as they were (an exception handler
// printing with them off must not turn them on).
TEST_F(KlogTest, OneCallIsWrittenWithInterruptsOffAndLeavesThemAsTheyWere) {
    uint64_t written_with_interrupts_on = 0;
    // Runs on each port write, so a single byte sent with interrupts on, in either pass, leaves
    // the count above zero.
    fake::hw().on_port_write = [&](uint16_t, uint8_t) {
        written_with_interrupts_on += fake::hw().interrupts_enabled ? 1 : 0;
    };
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        fake::hw().interrupts_enabled = enabled;
        klog::print("[orik] proc: loaded pid={} image={} bytes\r\n", uint64_t{1}, uint64_t{8200});
        klog::puts("initd: done\r\n");
        EXPECT_EQ(written_with_interrupts_on, 0u);
        EXPECT_EQ(fake::hw().interrupts_enabled, enabled);
    }
}

// COM1 first, then each sink in the order added, every piece of one call
// inside its interrupt hold; numbers on their own go to COM1 alone.
TEST_F(KlogSinkTest, SinksFollowCom1InTheOrderAdded) {
    klog::addSink(&recordingSink<'a'>);
    klog::addSink(&recordingSink<'b'>);
    klog::addSink(&recordingSink<'a'>); // already there: no second copy
    klog::print("[orik] smp: {} cpu\r\n", uint64_t{4});
    klog::putHex(1);
    klog::putDec(2);
    // print hands over literal text and formatted arguments as separate pieces: three pieces to
    // two sinks make six records. The serial column already ends with the piece being delivered,
    // which shows COM1 was written first.
    const std::vector<Got> want = {
        {'a', "[orik] smp: ", "[orik] smp: ", false},
        {'b', "[orik] smp: ", "[orik] smp: ", false},
        {'a', "4", "[orik] smp: 4", false},
        {'b', "4", "[orik] smp: 4", false},
        {'a', " cpu\r\n", "[orik] smp: 4 cpu\r\n", false},
        {'b', " cpu\r\n", "[orik] smp: 4 cpu\r\n", false},
    };
    EXPECT_EQ(got, want);
    EXPECT_TRUE(fake::hw().interrupts_enabled);
    // The tail is putHex(1), sixteen digits ending in 1, followed directly by the 2 from putDec.
    EXPECT_EQ(fake::hw().serial(), "[orik] smp: 4 cpu\r\n0x00000000000000012");
}

TEST_F(KlogSinkTest, ARemovedSinkGetsNothingMore) {
    klog::addSink(&recordingSink<'a'>);
    klog::addSink(&recordingSink<'b'>);
    klog::removeSink(&recordingSink<'a'>);
    klog::removeSink(&recordingSink<'c'>); // never added: nothing changes
    klog::puts("x");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].sink, 'b');
    // Its place is free again.
    klog::addSink(&recordingSink<'c'>);
    // With two places in all, the add above would have trapped if the removed sink still held one.
    klog::puts("y");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].sink, 'b');
    EXPECT_EQ(got[2].sink, 'c');
}

TEST_F(KlogSinkTest, OneSinkTooManyIsAKernelBug) {
    klog::addSink(&recordingSink<'a'>);
    klog::addSink(&recordingSink<'b'>);
    // Stops the build if the limit changes, because the third add below would then no longer be
    // the one too many.
    static_assert(klog::MAX_SINKS == 2);
    EXPECT_THROW(klog::addSink(&recordingSink<'c'>), fake::Trapped);
}

TEST_F(KlogTest, PanicPrintsThenHaltsWithInterruptsOff) {
    // The fake halt is an exception, so the test can go on to look at the machine as panic left
    // it.
    EXPECT_THROW(klog::panic("kernel virtual base mismatch"), fake::Halted);
    EXPECT_EQ(fake::hw().serial(), "[orik] PANIC: kernel virtual base mismatch\r\n");
    EXPECT_FALSE(fake::hw().interrupts_enabled);
}

} // namespace
