/*
 * Pins the arithmetic of the boot facts types on hand-made values, without any boot data being
 * read. Each table loop builds a fresh object, calls one method and names the case when it fails.
 * The expected numbers sit right at the rounding, 32-bit and mask size limits.
 */
#include <gtest/gtest.h>

#include <vector>

#include "boot/handoff/bootfacts.hpp"

namespace {

using bootfacts::BootFacts;
using bootfacts::Framebuffer;
using bootfacts::MemoryKind;
using bootfacts::MemoryRegion;

TEST(BootFactsTest, PagesOfRoundsDownPerRegionAndCountsOnlyTheKind) {
    struct Case {
        const char* what;
        std::vector<MemoryRegion> regions;
        MemoryKind kind;
        uint64_t pages;
    };
    // Two regions of 6144 bytes hold 12288 together, three pages' worth, yet give 2: a page cannot
    // span a gap between regions.
    const Case cases[] = {
        {"8191 bytes are one page", {{0x1000, 8191, MemoryKind::usable}}, MemoryKind::usable, 1},
        {"4095 bytes are no page", {{0x1000, 4095, MemoryKind::usable}}, MemoryKind::usable, 0},
        {"rounded per region, not over the sum",
         {{0x0, 6144, MemoryKind::usable}, {0x10000, 6144, MemoryKind::usable}},
         MemoryKind::usable,
         2},
        {"other kinds ignored",
         {{0x0, 0x3000, MemoryKind::usable},
          {0x3000, 0x5000, MemoryKind::reserved},
          {0x8000, 0x2000, MemoryKind::kernel_image},
          {0xA000, 0x1000, MemoryKind::usable}},
         MemoryKind::usable,
         4},
        {"only the asked kind",
         {{0x0, 0x3000, MemoryKind::usable}, {0x3000, 0x5000, MemoryKind::kernel_image}},
         MemoryKind::kernel_image,
         5},
        {"kind absent", {{0x0, 0x3000, MemoryKind::usable}}, MemoryKind::bad, 0},
        {"empty map", {}, MemoryKind::usable, 0},
    };
    for (const auto& c : cases) {
        BootFacts facts;
        facts.memmap = c.regions;
        EXPECT_EQ(facts.pagesOf(c.kind), c.pages) << c.what;
    }
}

TEST(BootFactsTest, RegionEndIsBasePlusLength) {
    // 0xFFFFF000 + 0x2000 passes 4 GiB; a sum kept in 32 bits would come out as 0x1000.
    const MemoryRegion r{0xFFFF'F000, 0x2000, MemoryKind::usable};
    EXPECT_EQ(r.end(), 0x1'0000'1000u);
}

TEST(BootFactsTest, TenBitNeedsAllThreeMaskSizes) {
    struct Case {
        uint8_t red, green, blue;
        bool ten_bit;
    };
    // The 11/10/10 row shows that the sizes must equal ten, not merely reach it.
    const Case cases[] = {
        {10, 10, 10, true}, {8, 8, 8, false},   {10, 10, 8, false},
        {10, 8, 10, false}, {8, 10, 10, false}, {11, 10, 10, false},
    };
    for (const auto& c : cases) {
        Framebuffer fb{};
        // The shifts stay zero, so only the sizes can decide.
        fb.masks = {.red_mask_size = c.red, .green_mask_size = c.green, .blue_mask_size = c.blue};
        EXPECT_EQ(fb.isTenBit(), c.ten_bit)
            << int(c.red) << "/" << int(c.green) << "/" << int(c.blue);
    }
}

} // namespace
