/*
 * Checks the globals and routines that FreeBSD units link against, from processor counts and
 * console output to uptime and small byte helpers. Console text is read back from the fake serial
 * log, and time comes from the fake TSC. Time tests call clockAt first, which calibrates the clock
 * and then freezes the counter at a chosen reading. Routines with no implementation are expected
 * to log their name and halt.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "hal/time/tsc.hpp"
#include "kernel/orik/bsd/compat/kern_env.hpp"
#include "tests/fakes/fake_hw.hpp"
#include "tests/support/sim_memory.hpp"

namespace {

constexpr uint64_t TWO_32 = 1ull << 32;
constexpr uint64_t GHZ = 1'000'000'000;

class KernEnvTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        tsc::reset();
    }

    // A fresh clock calibrated at `rate` Hz, the counter left at `reading`.
    static void clockAt(uint64_t rate, uint64_t reading) {
        fake::reset();
        tsc::reset();
        // The step is the counts in one calibration wait: with a 20 ms wait, 3 GHz / 50 =
        // 60000000. The division must be exact, so a rate that is not a multiple of 50 would fail
        // the assertion below.
        fake::hw().tsc_step = rate / (1000 / tsc::CALIBRATION_MS);
        ASSERT_EQ(tsc::calibrate(), rate);
        // Set only after calibration, which reads the counter itself and moves it. With a step of
        // 0, later readings all return this value.
        fake::hw().tsc = reading;
        fake::hw().tsc_step = 0;
    }
};

TEST_F(KernEnvTest, DataStartsAsFreeBsdUnitsExpect) {
    // SetUp does not assign these globals. A test that changes one has to restore it, or this
    // check depends on the order of the tests.
    EXPECT_EQ(maxphys, 131072u);
    EXPECT_EQ(cold, 1);
    EXPECT_EQ(bootverbose, 0);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(tick_sbt, 0);
    EXPECT_EQ(constty, nullptr);
    EXPECT_EQ(cn_mute, 0);
    EXPECT_EQ(__pcpu, nullptr);
    EXPECT_EQ(cpu_ticks, &kern_env::cpuTicks);
}

TEST_F(KernEnvTest, CompatInitKeepsTheProcessorCountInRange) {
    struct Case {
        size_t n;
        int ncpus;
        unsigned maxid;
    };
    // The highest id is the count less one, as ids start at 0. A count of 0, or one above
    // 2147483647, falls back to a single processor with id 0.
    const Case cases[] = {
        {0, 1, 0},          {1, 1, 0}, {4, 4, 3}, {2147483647, 2147483647, 2147483646},
        {2147483648, 1, 0}, // would be negative as an int
        {SIZE_MAX, 1, 0},
    };
    for (const auto& c : cases) {
        // Wrong values on purpose: each row then shows that the call wrote all three, not that an
        // earlier row left them right.
        hz = 0;
        mp_ncpus = -7;
        mp_maxid = 99;
        vornBsdCompatInit(c.n);
        EXPECT_EQ(mp_ncpus, c.ncpus) << c.n;
        EXPECT_EQ(mp_maxid, c.maxid) << c.n;
        EXPECT_EQ(hz, 100) << c.n;
    }
}

TEST_F(KernEnvTest, ConsoleWritesBytesToTheSerialLog) {
    // 0x141 loses its upper bits and becomes 0x41, 'A'; -1 becomes 0xFF. The newline goes out
    // alone, with no carriage return put before it.
    cnputc(0x141); // only the low 8 bits
    cnputc('\n');
    cnputc(-1);
    EXPECT_EQ(fake::hw().serial(), std::string("A\n\xFF"));

    fake::reset();
    cnputs("abc");
    cnputs("");
    cnputs("引导\r\n");
    EXPECT_EQ(fake::hw().serial(), "abc引导\r\n"); // nothing added, no NUL
}

TEST_F(KernEnvTest, FreePageCountIsTheFrameAllocators) {
    mmtest::SimMemory mem{0, 2 * mmtest::MIB};
    pmm::init(std::vector{mmtest::region(0x10000, 3 * mmtest::PAGE)});
    // All three pages handed over count as free, so the allocator keeps none of them for its own
    // records.
    EXPECT_EQ(bsd_free_page_count(), 3u);
    ASSERT_TRUE(pmm::allocFrame());
    EXPECT_EQ(bsd_free_page_count(), 2u);
}

TEST_F(KernEnvTest, UptimeIsZeroBeforeCalibration) {
    fake::hw().tsc = 5'000'000'000ull;
    // Nonzero at first, so the zeros below must have been written by binuptime.
    bintime bt{7, 7};
    binuptime(&bt);
    EXPECT_EQ(bt.sec, 0);
    EXPECT_EQ(bt.frac, 0u);
    EXPECT_EQ(kern_env::cpuTicks(), 0u);
}

TEST_F(KernEnvTest, UptimeSplitsIntoSecondsAndABinaryFraction) {
    struct Case {
        const char* what;
        uint64_t rate, reading;
        int64_t sec;
        uint64_t frac; // ns below the second x 2^64 / 10^9, rounded down
    };
    // The reading becomes whole nanoseconds before it is split. A third of a second at 3 GHz is
    // 333333333 ns, so its fraction is slightly below 2^64 / 3. In the last row, 2^63 - 1 ns give
    // 9223372036 s and 854775807 ns.
    const Case cases[] = {
        {"whole seconds", GHZ, 3 * GHZ, 3, 0},
        {"half a second", GHZ, 2'500'000'000ull, 2, 1ull << 63},
        {"a quarter", GHZ, 250'000'000, 0, 1ull << 62},
        {"one nanosecond", GHZ, 1, 0, 18446744073ull},
        {"the last nanosecond", GHZ, 1'999'999'999ull, 1, 18446744055262807542ull},
        {"3 GHz: 1 s and 1 ns", 3 * GHZ, 3'000'000'003ull, 1, 18446744073ull},
        {"3 GHz: a third of a second", 3 * GHZ, GHZ, 0, 6148914685087602514ull},
        {"counter at the top, 2 GHz", 2 * GHZ, UINT64_MAX, 9223372036, 15767830552127549466ull},
    };
    for (const auto& c : cases) {
        clockAt(c.rate, c.reading);
        bintime bt{};
        binuptime(&bt);
        EXPECT_EQ(bt.sec, c.sec) << c.what;
        EXPECT_EQ(bt.frac, c.frac) << c.what;
    }
}

TEST_F(KernEnvTest, CpuTicksSaturatesAtThe32BitLimit) {
    struct Case {
        uint64_t ns; // at 1 GHz, one count per nanosecond
        uint32_t us;
    };
    // Nanoseconds are divided by 1000 and rounded down, so 999 gives 0. From 2^32 microseconds on,
    // the result stays at 0xFFFFFFFF; cutting it to 32 bits would make the clock jump back.
    const Case cases[] = {
        {999, 0},
        {1000, 1},
        {(TWO_32 - 2) * 1000 + 999, 0xFFFFFFFE},
        {(TWO_32 - 1) * 1000, 0xFFFFFFFF},
        {TWO_32 * 1000, 0xFFFFFFFF}, // would wrap to 0
        {(TWO_32 + 5) * 1000, 0xFFFFFFFF},
        {UINT64_MAX, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        clockAt(GHZ, c.ns);
        EXPECT_EQ(cpu_ticks(), c.us) << c.ns;
    }
}

TEST_F(KernEnvTest, ExplicitBzeroClearsExactlyTheBytesAsked) {
    std::vector<unsigned char> buf(8, 0xAA);
    explicit_bzero(buf.data() + 2, 0);
    EXPECT_EQ(buf, std::vector<unsigned char>(8, 0xAA));
    // Starting at offset 2 leaves guard bytes on both sides, so a write outside the three bytes
    // shows up.
    explicit_bzero(buf.data() + 2, 3);
    EXPECT_EQ(buf, (std::vector<unsigned char>{0xAA, 0xAA, 0, 0, 0, 0xAA, 0xAA, 0xAA}));
}

TEST_F(KernEnvTest, Hex2AsciiWritesTwoLowerCaseDigitsPerByteAndNoNul) {
    struct Case {
        std::vector<unsigned char> src;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{0xAB, 0x01}, "ab01"},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, "0123456789abcdef"},
        {{0x00, 0xFF}, "00ff"},
    };
    for (const auto& c : cases) {
        // Four spare characters follow the expected text. A terminating NUL or an extra digit
        // would overwrite the first '#'. The empty source must return 0 and leave all four.
        std::string out(c.text.size() + 4, '#');
        const int n = static_cast<int>(c.src.size());
        EXPECT_EQ(hex2ascii_data(c.src.data(), out.data(), n), 2 * n);
        EXPECT_EQ(out, c.text + "####");
    }
}

TEST_F(KernEnvTest, UnimplementedRoutinesStopTheKernel) {
    char buf[4] = {};
    size_t done = 0;
    // Lambdas without captures convert to this pointer type, so routines with different parameters
    // fit one table.
    struct Case {
        void (*call)(char* buf, size_t* done);
        const char* what;
    };
    const Case cases[] = {
        {[](char* b, size_t*) { copyin(b, b, 4); },
         "copyin（用户内存拷入：等 rizura 的用户指针路径）"},
        {[](char* b, size_t* d) { copyinstr(b, b, 4, d); }, "copyinstr（用户字符串拷入）"},
        // What a FreeBSD module's registration would call at start-up.
        {[](char* b, size_t*) { module_register_init(b); },
         "module_register_init（模块注册：内核不运行 FreeBSD 的启动例程）"},
    };
    for (const auto& c : cases) {
        // The log is compared whole, so the previous row's panic text has to go first.
        fake::reset();
        EXPECT_THROW(c.call(buf, &done), fake::Halted) << c.what;
        // Two lines are expected: the first names the routine that was reached, the second is the
        // panic itself.
        EXPECT_EQ(fake::hw().serial(), std::string("[orik] bsd: 未实现 —— ") + c.what +
                                           "\r\n[orik] PANIC: bsd: 走到未实现的跨接符号\r\n");
        EXPECT_FALSE(fake::hw().interrupts_enabled) << c.what;
    }
}

} // namespace
