#include <gtest/gtest.h>

#include "efi/alloc.hpp"
#include "efi/memmap.hpp"
#include "efi/pagetables.hpp"
#include "tests/support/firmware_fixture.hpp"
#include "tests/support/page_walk.hpp"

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

class AllocTest : public fake_fw::FirmwareTest {};

TEST_F(AllocTest, TheLastEntryGrowsEitherWayAndPartialPagesWiden) {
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
        // Ends where the last entry starts (descending order): it grows down.
        {0x0ff000, 0x1000, {{0x100000, 0x3000}, {0x0ff000, 0x5000}}},
        // Ends inside a page the last entry starts in: also adjacent.
        {0x0fd010, 0x1ff0, {{0x100000, 0x3000}, {0x0fd000, 0x7000}}},
        // Below, with a gap: its own entry.
        {0x0fb000, 0x1000, {{0x100000, 0x3000}, {0x0fd000, 0x7000}, {0x0fb000, 0x1000}}},
        // Only the last entry grows: touching the first one makes a new one.
        {0x103000,
         0x1000,
         {{0x100000, 0x3000}, {0x0fd000, 0x7000}, {0x0fb000, 0x1000}, {0x103000, 0x1000}}},
    };
    for (const Step& s : steps) {
        EXPECT_TRUE(alloc::recordOwnRange(s.addr, s.len));
        EXPECT_EQ(table(), s.after) << std::hex << s.addr;
    }
}

TEST_F(AllocTest, AFullTableStillGrowsItsLastEntryButRefusesNewOnes) {
    for (uint64_t i = 0; i < alloc::MAX_OWN_RANGES; ++i)
        ASSERT_TRUE(alloc::recordOwnRange(0x10000000 - i * 0x2000, 0x1000));
    uint64_t last_base = 0x10000000 - (alloc::MAX_OWN_RANGES - 1) * 0x2000;
    EXPECT_TRUE(alloc::recordOwnRange(last_base + 0x1000, 0x1000));
    EXPECT_TRUE(alloc::recordOwnRange(last_base - 0x1000, 0x1000));
    EXPECT_EQ(alloc::ownRange(alloc::MAX_OWN_RANGES - 1), (OwnRange{last_base - 0x1000, 0x3000}));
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
    EXPECT_EQ(pages->len, 3 * 4096u);
    auto pool = alloc::allocPool(100);
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->len, 100u);
    EXPECT_EQ(pool->addr % 8, 0u);
    // The pool block's page lies right below the pages: the entry grows down.
    EXPECT_EQ(pool->addr & ~0xfffull, pages->addr - 0x1000);
    EXPECT_EQ(table(), (std::vector<OwnRange>{{pages->addr - 0x1000, 0x4000}}));

    fw.pages_budget = 0;
    fw.pool_budget = 0;
    EXPECT_FALSE(alloc::allocPages(1));
    EXPECT_FALSE(alloc::allocPool(1));
    fw.st.boot_services = nullptr;
    EXPECT_FALSE(alloc::allocPages(1));
    EXPECT_EQ(alloc::ownRangeCount(), 1u);
}

} // namespace

namespace {

// A PC with 64 GiB of RAM above 4 GiB: its tables come one page at a time from
// a firmware that hands out descending pages (as OVMF does), and all of them
// are recorded in one own-table entry instead of one entry each.
TEST(OwnRangesOfPageTables, SixtyFourGiBMapWithOneOwnEntry) {
    constexpr uint64_t GiB = 1ull << 30;
    constexpr uint64_t RAM_BASE = 4 * GiB, RAM = 64 * GiB;
    // Root, a PDPT and 64 directories per mapping, a page table per 2 MiB.
    constexpr uint64_t TABLES = 1 + 2 * (1 + RAM / GiB + RAM / (2ull << 20));
    static_assert(TABLES == 65667);
    static_assert(TABLES > alloc::MAX_OWN_RANGES);

    fake_fw::Installed machine(TABLES * 4096);
    const fake_fw::Firmware& fw = machine.fw;

    efi::MemoryDescriptor ram{};
    ram.type = efi::ConventionalMemory;
    ram.physical_start = RAM_BASE;
    ram.number_of_pages = RAM / 4096;
    memmap::MemoryMapView view{1, sizeof ram, 1, 1, reinterpret_cast<uint64_t>(&ram)};

    auto tables = pagetables::newPageTables();
    ASSERT_NE(tables.root, 0u);
    EXPECT_TRUE(pagetables::mapMemoryMap(tables, view)) << fake::hw().serial();
    EXPECT_FALSE(tables.exhausted);
    EXPECT_EQ(fw.pages_calls, TABLES);
    ASSERT_EQ(fw.page_blocks.size(), TABLES);
    EXPECT_EQ(fw.page_blocks.back().first, fw.page_blocks.front().first - (TABLES - 1) * 4096);

    EXPECT_EQ(table(), (std::vector<OwnRange>{{fw.page_blocks.back().first, TABLES * 4096}}));
    for (uint64_t pa : {RAM_BASE, RAM_BASE + RAM - 4096}) {
        EXPECT_EQ(page_walk::leaf(tables.root, pa), pa | 3) << std::hex << pa;
        EXPECT_EQ(page_walk::leaf(tables.root, pagetables::HHDM_OFFSET + pa), pa | 3)
            << std::hex << pa;
    }
}

} // namespace
