#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "kernel/orik/kelt/mm/uaccess.hpp"
#include "tests/support/sim_memory.hpp"

namespace {

using namespace paging;
using mmtest::entryAt;
using mmtest::PAGE;
using uaccess::Access;

constexpr uint64_t TOP_PAGE = 0x7FFFFFFFF000ull;
constexpr uint64_t RW_PAGES = 0x400000; // two pages, then a hole
// Each of the next in a 2 MiB slot of its own.
constexpr uint64_t RO_PAGE = 0x600000;          // user, read-only
constexpr uint64_t KERNEL_PAGE = 0x800000;      // mapped without PTE_USER
constexpr uint64_t RO_BRANCH = 0xA00000;        // writable leaf under a read-only directory entry
constexpr uint64_t ABSENT_LEAF = 0xC00000;      // leaf has PTE_USER but not PTE_PRESENT
constexpr uint64_t BIG_PAGE = 0x40000000;       // 2 MiB user page
constexpr uint64_t HUGE_PAGE = 0x8000000000ull; // 1 GiB user page: not accepted

// A small user address space, current in CR3.
class UaccessTest : public ::testing::Test {
  protected:
    mmtest::SimMemory mem{0x100000, 2 * mmtest::MIB};
    uint64_t root = 0;

    void SetUp() override {
        mmtest::freeFrames(0x100000, 64 * PAGE);
        root = mmtest::zeroedFrame();
        const uint64_t user_rw = PTE_USER | PTE_WRITE | PTE_NX;
        ASSERT_TRUE(map4k(root, TOP_PAGE, 0x10000, user_rw).ok());
        ASSERT_TRUE(mapRange(root, RW_PAGES, 0x11000, 2 * PAGE, user_rw).ok());
        ASSERT_TRUE(map4k(root, RO_PAGE, 0x13000, PTE_USER).ok());
        ASSERT_TRUE(map4k(root, KERNEL_PAGE, 0x14000, PTE_WRITE).ok());
        ASSERT_TRUE(map4k(root, RO_BRANCH, 0x16000, user_rw).ok());
        entryAt(root, RO_BRANCH, 2) &= ~PTE_WRITE;
        ASSERT_TRUE(map4k(root, ABSENT_LEAF, 0x17000, user_rw).ok());
        entryAt(root, ABSENT_LEAF, 1) &= ~PTE_PRESENT;
        // Large pages are made by hand: the paging layer never makes them.
        // Both name a frame of unwritten memory whose garbage reads as present
        // user entries, so a walk that took the 1 GiB page for a table would
        // accept addresses inside it.
        ASSERT_TRUE(map4k(root, BIG_PAGE + 0x400000, 0x18000, user_rw).ok());
        entryAt(root, BIG_PAGE, 2) = 0x200000 | PTE_PRESENT | PTE_WRITE | PTE_USER | PTE_LARGE;
        ASSERT_TRUE(map4k(root, HUGE_PAGE + 0x40000000, 0x19000, user_rw).ok());
        entryAt(root, HUGE_PAGE, 3) = 0x200000 | PTE_PRESENT | PTE_WRITE | PTE_USER | PTE_LARGE;
        ASSERT_EQ(*hhdm::at<uint64_t>(0x200000), 0xA5A5A5A5A5A5A5A5ull);
        fake::hw().cr3 = root;
    }
};

TEST_F(UaccessTest, RangesAreCheckedPageByPageInTheCurrentSpace) {
    struct Case {
        const char* what;
        uint64_t ptr, len;
        bool read, write;
    };
    const Case cases[] = {
        {"top user page, ends at USER_MAX", TOP_PAGE, 4096, true, true},
        {"one byte past USER_MAX", TOP_PAGE, 4097, false, false},
        {"starts at USER_MAX", uaccess::USER_MAX, 0, false, false},
        {"wraps past 2^64", 0xFFFFFFFFFFFFF000ull, 0x2000, false, false},
        {"length wraps", 0x1000, UINT64_MAX, false, false},
        {"kernel half", 0xFFFFFFFF80000000ull, 8, false, false},
        {"two mapped pages", RW_PAGES, 2 * PAGE, true, true},
        {"ends exactly at the hole", RW_PAGES + 0x1800, 0x800, true, true},
        {"second page unmapped", RW_PAGES + 0x1800, 0x1000, false, false},
        {"kernel page at a low address", KERNEL_PAGE, 8, false, false},
        {"read-only user page", RO_PAGE, 16, true, false},
        {"writable leaf under a read-only directory", RO_BRANCH, 8, true, false},
        {"leaf with the user bit but not present", ABSENT_LEAF, 8, false, false},
        {"inside a 2 MiB page", BIG_PAGE + 0x1234, 0x100000, true, true},
        {"whole 2 MiB page", BIG_PAGE, 0x200000, true, true},
        {"past the end of a 2 MiB page", BIG_PAGE + 0x1FFFF8, 16, false, false},
        {"inside a 1 GiB page", HUGE_PAGE + 0x1000, 8, false, false},
        {"empty at an aligned unmapped address", RW_PAGES + 2 * PAGE, 0, true, true},
        {"empty at an unaligned unmapped address", RW_PAGES + 2 * PAGE + 8, 0, false, false},
        {"empty at an unaligned mapped address", RO_PAGE + 8, 0, true, false},
        {"nothing mapped at all", 0x1000, 1, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uaccess::validateRead(c.ptr, c.len), c.read) << c.what;
        EXPECT_EQ(uaccess::validate(c.ptr, c.len, Access::write), c.write) << c.what;
    }
}

TEST_F(UaccessTest, PageFlagsIsTheEntryThatMapsTheAddress) {
    struct Case {
        uint64_t va;
        std::optional<uint64_t> entry;
    };
    const Case cases[] = {
        {RO_PAGE + 0x123, 0x13000 | PTE_USER | PTE_PRESENT},
        {KERNEL_PAGE, 0x14000 | PTE_WRITE | PTE_PRESENT},
        {BIG_PAGE + 0x1FF000, 0x200000 | PTE_PRESENT | PTE_WRITE | PTE_USER | PTE_LARGE},
        // A missing leaf in an existing page table is returned as it is.
        {RW_PAGES + 2 * PAGE, 0},
        {HUGE_PAGE, std::nullopt},
        {0x1000, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(uaccess::pageFlags(c.va), c.entry) << std::hex << c.va;
}

TEST_F(UaccessTest, TheTablesComeFromCr3WithoutItsLowBits) {
    fake::hw().cr3 = root | 0x18;
    EXPECT_TRUE(uaccess::validateRead(RW_PAGES, 8));
    // Another space in CR3 answers for itself.
    fake::hw().cr3 = mmtest::zeroedFrame();
    EXPECT_FALSE(uaccess::validateRead(RW_PAGES, 8));
}

TEST_F(UaccessTest, RangeChecksComeBeforeAnyTableWalk) {
    // With no direct map every walk would trap; out-of-range pointers must
    // not get that far.
    hhdm::setOffset(0);
    fake::hw().cr3 = 0;
    EXPECT_FALSE(uaccess::validateRead(0xFFFFFFFF80000000ull, 8));
    EXPECT_FALSE(uaccess::validateRead(TOP_PAGE, 4097));
    EXPECT_FALSE(uaccess::validateRead(UINT64_MAX, 2));
    EXPECT_THROW((void)uaccess::validateRead(RW_PAGES, 8), fake::Trapped);
}

TEST_F(UaccessTest, CopiesInAndOutCheckTheWholeRangeFirst) {
    // Three host pages whose own addresses are user addresses in the current
    // tables, as a caller's buffer is: writable, read-only, unmapped.
    auto* user = static_cast<uint8_t*>(std::aligned_alloc(PAGE, 3 * PAGE));
    ASSERT_NE(user, nullptr);
    const uint64_t at = reinterpret_cast<uint64_t>(user);
    ASSERT_LT(at + 3 * PAGE, uaccess::USER_MAX) << "host buffer outside the user half";
    ASSERT_TRUE(map4k(root, at, 0x1A000, PTE_USER | PTE_WRITE | PTE_NX).ok());
    ASSERT_TRUE(map4k(root, at + PAGE, 0x1B000, PTE_USER | PTE_NX).ok());
    for (uint64_t i = 0; i < 3 * PAGE; ++i)
        user[i] = static_cast<uint8_t>(i * 7);

    uint8_t in[16];
    std::memset(in, 0xAA, sizeof in);
    EXPECT_TRUE(uaccess::copyIn(in, at + PAGE - 8, sizeof in)) << "across into a read-only page";
    EXPECT_EQ(std::memcmp(in, user + PAGE - 8, sizeof in), 0);
    std::memset(in, 0xAA, sizeof in);
    EXPECT_FALSE(uaccess::copyIn(in, at + 2 * PAGE - 8, sizeof in)) << "runs into the hole";
    EXPECT_FALSE(uaccess::copyIn(in, 0xFFFFFFFF80000000ull, sizeof in)) << "kernel half";
    EXPECT_EQ(in[0], 0xAA) << "a refused copy copied something";

    const uint8_t out[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(uaccess::copyOut(at + 16, out, sizeof out));
    EXPECT_EQ(std::memcmp(user + 16, out, sizeof out), 0);
    const uint8_t kept = user[PAGE - 4];
    EXPECT_FALSE(uaccess::copyOut(at + PAGE - 4, out, sizeof out)) << "into a read-only page";
    EXPECT_EQ(user[PAGE - 4], kept) << "a refused copy wrote something";
    std::free(user);
}

TEST(UaccessRangeTest, InUserRangeIsAboutEndsAndOverflowOnly) {
    struct Case {
        uint64_t ptr, len;
        bool in;
    };
    const Case cases[] = {
        {0, 0, true},
        {0, uaccess::USER_MAX, true},
        {0, uaccess::USER_MAX + 1, false},
        {uaccess::USER_MAX - 1, 1, true},
        {uaccess::USER_MAX - 1, 0, true},
        {uaccess::USER_MAX, 0, false},
        {0xFFFF800000000000ull, 0, false},
        {1, UINT64_MAX, false},
        {UINT64_MAX, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(uaccess::inUserRange(c.ptr, c.len), c.in) << std::hex << c.ptr << "+" << c.len;
}

} // namespace
