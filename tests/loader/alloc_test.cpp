#include <gtest/gtest.h>

#include "loader/alloc.hpp"
#include "loader/firmware.hpp"
#include "tests/loader/fake_firmware.hpp"

namespace alloc {
// Found by argument-dependent lookup from inside the standard library.
bool operator==(const OwnRange& a, const OwnRange& b) { return a.base == b.base && a.len == b.len; }
std::ostream& operator<<(std::ostream& os, const OwnRange& r) {
    return os << std::hex << "{0x" << r.base << ", 0x" << r.len << "}";
}
} // namespace alloc

namespace {

using alloc::OwnRange;

std::vector<OwnRange> table() {
    std::vector<OwnRange> out;
    for (uint64_t i = 0; i < alloc::ownRangeCount(); ++i)
        out.push_back(alloc::ownRange(i));
    return out;
}

class AllocTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        alloc::reset();
        firmware::setGlobals(fw.image, &fw.st);
    }
    void TearDown() override { firmware::reset(); }
    fake_fw::Firmware fw{1 << 20};
};

TEST_F(AllocTest, OnlyTheLastEntryGrowsAndPartialPagesWiden) {
    struct Step {
        uint64_t addr, len;
        std::vector<OwnRange> after;
    };
    const Step steps[] = {
        {0x100000, 0x2000, {{0x100000, 0x2000}}},
        {0x102000, 0x1000, {{0x100000, 0x3000}}},
        // Inside the same pages, but not at the last entry's end: a new entry.
        {0x100800, 16, {{0x100000, 0x3000}, {0x100000, 0x1000}}},
        // Touches the last entry's end after rounding down.
        {0x101010, 0x2000, {{0x100000, 0x3000}, {0x100000, 0x4000}}},
        // Below the last entry (descending order): its own entry.
        {0x0ff000, 0x1000, {{0x100000, 0x3000}, {0x100000, 0x4000}, {0x0ff000, 0x1000}}},
    };
    for (const Step& s : steps) {
        EXPECT_TRUE(alloc::recordOwnRange(s.addr, s.len));
        EXPECT_EQ(table(), s.after) << std::hex << s.addr;
    }
}

TEST_F(AllocTest, AFullTableStillGrowsItsLastEntryButRefusesNewOnes) {
    for (uint64_t i = 0; i < alloc::MAX_OWN_RANGES; ++i)
        ASSERT_TRUE(alloc::recordOwnRange(0x10000000 - i * 0x2000, 0x1000));
    uint64_t last_end = 0x10000000 - (alloc::MAX_OWN_RANGES - 1) * 0x2000 + 0x1000;
    EXPECT_TRUE(alloc::recordOwnRange(last_end, 0x1000));
    EXPECT_FALSE(alloc::recordOwnRange(0x20000000, 0x1000));

    // The firmware hands out a block elsewhere: the helpers answer none.
    EXPECT_FALSE(alloc::allocPages(1));
    EXPECT_FALSE(alloc::allocPool(64));
    EXPECT_EQ(fw.pages_calls, 1u);
    EXPECT_EQ(fw.pool_calls, 1u);
}

TEST_F(AllocTest, BlocksAreRecordedWithTheRequestedLength) {
    auto pages = alloc::allocPages(3);
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages.value.len, 3 * 4096u);
    auto pool = alloc::allocPool(100);
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool.value.len, 100u);
    EXPECT_EQ(pool.value.addr % 8, 0u);
    // The pool block lies below the pages: one entry each.
    EXPECT_EQ(table(), (std::vector<OwnRange>{{pages.value.addr, 0x3000},
                                              {pool.value.addr & ~0xfffull, 0x1000}}));

    fw.pages_budget = 0;
    fw.pool_budget = 0;
    EXPECT_FALSE(alloc::allocPages(1));
    EXPECT_FALSE(alloc::allocPool(1));
    fw.st.boot_services = nullptr;
    EXPECT_FALSE(alloc::allocPages(1));
    EXPECT_EQ(alloc::ownRangeCount(), 2u);
}

} // namespace
