/*
 * Tests the allocator that maps device memory into a fixed virtual window. Each successful
 * mmio::map takes whole pages at a cursor and moves it on; mmio::reset puts it back to the
 * window's base. The tests read the resulting leaves from simulated page tables and check returned
 * addresses to see where the cursor stands.
 */
#include <gtest/gtest.h>

#include "hal/mem/mmio.hpp"
#include "tests/support/sim_memory.hpp"

namespace {

using mmio::WINDOW_BASE;
using mmio::WINDOW_SIZE;
using mmtest::leafOf;
using mmtest::PAGE;

// Present, writable, write-through, cache-disabled and no-execute: the bits 0x1, 0x2, 0x8, 0x10
// and bit 63.
constexpr uint64_t DEVICE_PAGE = 0x800000000000001Bull;

class MmioTest : public ::testing::Test {
  protected:
    // 8 MiB: room for the 514 tables that cover the whole window.
    mmtest::SimMemory mem{0x100000, 8 * mmtest::MIB};
    uint64_t root = 0;

    void withFrames(uint64_t frames) { root = mmtest::rootWithFrames(frames); }
};

TEST_F(MmioTest, BlocksGetConsecutiveUncachedPagesAndKeepTheirOffset) {
    withFrames(8);
    struct Case {
        uint64_t phys, len;
        uint64_t va;
        std::vector<uint64_t> pages; // physical pages mapped from the page of va up
    };
    // Offset and length together decide the page count. 0xFF0 + 0x20 = 0x1010 crosses a page
    // boundary, so that block takes two pages and the next one starts at 0x5000, not 0x4000.
    const Case cases[] = {
        {0xFEE00000, 0x1000, WINDOW_BASE, {0xFEE00000}},
        {0xFEC00000, 0x1000, WINDOW_BASE + 0x1000, {0xFEC00000}},
        {0xFED00010, 0x20, WINDOW_BASE + 0x2010, {0xFED00000}},
        {0xFEB00FF0, 0x20, WINDOW_BASE + 0x3FF0, {0xFEB00000, 0xFEB01000}},
        {0xE0000000, 0x2001, WINDOW_BASE + 0x5000, {0xE0000000, 0xE0001000, 0xE0002000}},
        {0x1000, 1, WINDOW_BASE + 0x8000, {0x1000}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mmio::map(root, c.phys, c.len), c.va) << std::hex << c.phys;
        const uint64_t page = c.va & ~(PAGE - 1);
        for (uint64_t i = 0; i < c.pages.size(); ++i)
            EXPECT_EQ(leafOf(root, page + i * PAGE), DEVICE_PAGE | c.pages[i])
                << std::hex << c.phys << " page " << i;
        // The page after the block must still be empty, so no block maps more than it needs.
        EXPECT_EQ(leafOf(root, page + c.pages.size() * PAGE), 0u) << std::hex << c.phys;
    }
    // The whole window lives under one PML4 entry, 510.
    EXPECT_EQ(pmm::freeCount(), 8u - 3);
    EXPECT_NE(mmtest::table(root).entry[510], 0u);
}

TEST_F(MmioTest, TheWindowRunsOutExactlyAtItsEnd) {
    // More than the 514 tables needed, so a refusal here comes from the window and not from a lack
    // of frames.
    withFrames(520);
    EXPECT_FALSE(mmio::map(root, 0x1000, WINDOW_SIZE + 1));
    EXPECT_EQ(mmio::map(root, 0xFEE00000, 0x1000), WINDOW_BASE);
    EXPECT_FALSE(mmio::map(root, 0x1000, WINDOW_SIZE));
    // Fill what is left to the last byte, then nothing fits.
    EXPECT_EQ(mmio::map(root, 0, WINDOW_SIZE - PAGE), WINDOW_BASE + PAGE);
    // The second block starts one page into the window at physical 0, so the window's last page
    // holds physical WINDOW_SIZE - 2 * PAGE.
    EXPECT_EQ(leafOf(root, WINDOW_BASE + WINDOW_SIZE - PAGE),
              DEVICE_PAGE | (WINDOW_SIZE - 2 * PAGE));
    EXPECT_FALSE(mmio::map(root, 0x2000, 1));
    mmio::reset();
    EXPECT_EQ(mmio::map(root, 0x3000, 1), WINDOW_BASE);
}

TEST_F(MmioTest, RefusedRequestsLeaveTheCursorAlone) {
    struct Case {
        const char* what;
        uint64_t frames; // for tables
        uint64_t phys, len;
    };
    // In the wrapping case 0xFFF + UINT64_MAX comes to 0xFFE, which would pass for a single page
    // if the sum were not checked.
    const Case cases[] = {
        {"no frame for a table", 0, 0xFEE00000, 0x1000},
        {"length plus offset wraps", 8, 0xFEE00FFF, UINT64_MAX},
        {"empty block", 8, 0xFEE00000, 0},
        {"above the physical address limit", 8, 1ull << 52, 0x1000},
        {"running past the physical address limit", 8, (1ull << 52) - PAGE, 2 * PAGE},
    };
    for (const auto& c : cases) {
        mmio::reset();
        withFrames(c.frames);
        EXPECT_FALSE(mmio::map(root, c.phys, c.len)) << c.what;
        // New tables and frames but no mmio::reset: getting WINDOW_BASE proves that the refused
        // request did not move the cursor.
        withFrames(8);
        EXPECT_EQ(mmio::map(root, 0xFEE00000, 0x1000), WINDOW_BASE) << c.what;
    }
}

} // namespace
