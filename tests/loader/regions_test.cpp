/*
 * Checks how memory ranges become the region table of the handoff record: firmware memory types
 * translate to kinds, carves split the ranges added after them, list neighbours merge, and the
 * loader's own allocations are tested against the usable regions. The carve list and the own-range
 * table live outside the record, so both are reset along with it before each test. Results are
 * copied out of the record into plain values and compared as whole lists, which makes order part
 * of what is checked.
 */
#include <gtest/gtest.h>

#include <memory>

#include "efi/alloc.hpp"
#include "loader/regions.hpp"
#include "tests/fakes/fake_hw.hpp"

namespace {

using loader_abi::Handoff;
using loader_abi::MemoryKind;
using K = MemoryKind;

struct R {
    uint64_t base, len;
    MemoryKind kind;
    bool operator==(const R&) const = default;
};

// The kind is cast because it should print as a number; std::dec also leaves the stream decimal
// for whatever follows.
std::ostream& operator<<(std::ostream& os, const R& r) {
    return os << std::hex << "{0x" << r.base << ", 0x" << r.len << ", " << std::dec
              << uint32_t(r.kind) << "}";
}

// Reads only the first region_count entries, so slots past the count never show here. The name can
// coexist with the namespace regions because lookup before :: ignores functions.
std::vector<R> regions(const Handoff& h) {
    std::vector<R> out;
    for (uint32_t i = 0; i < h.region_count; ++i)
        out.push_back({h.regions[i].base, h.regions[i].len, h.regions[i].kind});
    return out;
}

class RegionsTest : public ::testing::Test {
  protected:
    // The record already exists here, since the fixture's members are constructed before SetUp
    // runs.
    void SetUp() override {
        fake::reset();
        regions::reset();
        alloc::reset();
        loader_abi::initDefault(h.get());
    }
    std::unique_ptr<Handoff> h = std::make_unique<Handoff>();
};

TEST_F(RegionsTest, EfiTypesTranslateToKinds) {
    // Boot services memory (3 and 4) becomes reclaimable, while loader code and data (1 and 2)
    // stay reserved. Type numbers without a kind of their own, such as 0x80000001, fall back to
    // reserved.
    const std::pair<uint32_t, MemoryKind> cases[] = {
        {0, K::reserved},
        {1, K::reserved},
        {2, K::reserved},
        {3, K::bootloader_reclaim},
        {4, K::bootloader_reclaim},
        {5, K::reserved},
        {6, K::reserved},
        {7, K::usable},
        {8, K::bad},
        {9, K::acpi_reclaim},
        {10, K::acpi_nvs},
        {11, K::mmio},
        {12, K::mmio},
        {13, K::reserved},
        {14, K::reserved},
        {15, K::reserved},
        {0x80000001, K::reserved},
    };
    for (auto [type, kind] : cases)
        EXPECT_EQ(regions::kindOfEfiType(type), kind) << type;
}

TEST_F(RegionsTest, CarvesCutRangesAtAnyByte) {
    struct Case {
        const char* what;
        std::vector<regions::CarveEntry> carves;
        R range;
        std::vector<R> expected;
    };
    // In the first case the range ends at 0x7200000, so the carve at 0x7300000 leaves no piece.
    // The other covers 0x7010018 to 0x7110018, and the remainder is 0x7200000 - 0x7110018 =
    // 0xeffe8 bytes.
    const Case cases[] = {
        {"ramdisk inside loader data",
         {{0x7000000 + 0x300000, 0x5000, K::kernel_image}, {0x7010018, 0x100000, K::kernel_image}},
         {0x7000000, 0x200000, K::reserved},
         {{0x7000000, 0x10018, K::reserved},
          {0x7010018, 0x100000, K::kernel_image},
          {0x7110018, 0xeffe8, K::reserved}}},
        {"range wholly inside the landing area",
         {{0x1000000, 0x100000, K::kernel_image}},
         {0x1010000, 0x2000, K::reserved},
         {{0x1010000, 0x2000, K::kernel_image}}},
        {"pieces sorted by start, not list order",
         {{0x3000, 0x1000, K::kernel_image}, {0x1000, 0x1000, K::kernel_image}},
         {0, 0x5000, K::usable},
         {{0, 0x1000, K::usable},
          {0x1000, 0x1000, K::kernel_image},
          {0x2000, 0x1000, K::usable},
          {0x3000, 0x1000, K::kernel_image},
          {0x4000, 0x1000, K::usable}}},
        // Carves that start together (a landing area and a block laid at its
        // start) reach the record in the order they were carved.
        {"equal starts keep list order",
         {{0x1000, 0x1000, K::kernel_image}, {0x1000, 0x3000, K::reserved}},
         {0, 0x5000, K::usable},
         {{0, 0x1000, K::usable},
          {0x1000, 0x1000, K::kernel_image},
          {0x1000, 0x3000, K::reserved},
          {0x4000, 0x1000, K::usable}}},
        {"carve touching the range only at its end",
         {{0x2000, 0x1000, K::kernel_image}},
         {0, 0x2000, K::usable},
         {{0, 0x2000, K::usable}}},
        {"empty range", {}, {0x5000, 0, K::usable}, {}},
    };
    for (const Case& c : cases) {
        // Carves accumulate across calls, so without this reset those of the previous case would
        // cut this one's range too.
        regions::reset();
        loader_abi::initDefault(h.get());
        for (const auto& carve : c.carves)
            ASSERT_TRUE(regions::addCarve(carve.base, carve.len, carve.kind));
        // An empty range also counts as success, though it adds no entry.
        EXPECT_TRUE(regions::addRegion(h.get(), c.range.base, c.range.len, c.range.kind));
        EXPECT_EQ(regions(*h), c.expected) << c.what;
    }
}

TEST_F(RegionsTest, TablesRefuseTheirLastPlusOne) {
    for (uint32_t i = 0; i < loader_abi::MAX_REGIONS; ++i)
        ASSERT_TRUE(regions::addRegion(h.get(), i * 0x2000, 0x1000, K::usable));
    EXPECT_FALSE(regions::addRegion(h.get(), 0x10000000, 0x1000, K::usable));
    EXPECT_EQ(h->region_count, loader_abi::MAX_REGIONS);

    for (uint64_t i = 0; i < regions::MAX_CARVES; ++i)
        ASSERT_TRUE(regions::addCarve(i, 1, K::kernel_image));
    EXPECT_FALSE(regions::addCarve(0, 1, K::kernel_image));
    // 8208 one-byte carves inside one range: more pieces than the table holds.
    loader_abi::initDefault(h.get());
    // The record was emptied just before, so this refusal comes from the pieces alone: the range's
    // 65536 bytes cover every carve.
    EXPECT_FALSE(regions::addRegion(h.get(), 0, 0x10000, K::usable));
}

TEST_F(RegionsTest, OnlyListNeighboursOfOneKindMerge) {
    // Merging needs adjacent list positions, touching addresses and equal kinds. The entry at
    // 0x3000 continues the first run by address, but the reserved one stands between them in the
    // list; 0x5000 and 0x7000 are list neighbours with a gap at 0x6000. Eight entries become six.
    const std::vector<R> in = {
        {0x0, 0x1000, K::usable},      {0x1000, 0x1000, K::usable}, {0x2000, 0x1000, K::usable},
        {0x9000, 0x1000, K::reserved}, {0x3000, 0x1000, K::usable}, {0x4000, 0x1000, K::acpi_nvs},
        {0x5000, 0x1000, K::usable},   {0x7000, 0x1000, K::usable},
    };
    for (const R& r : in)
        ASSERT_TRUE(regions::addRegion(h.get(), r.base, r.len, r.kind));
    regions::mergeRegions(h.get());
    const std::vector<R> expected = {
        {0x0, 0x3000, K::usable},      {0x9000, 0x1000, K::reserved}, {0x3000, 0x1000, K::usable},
        {0x4000, 0x1000, K::acpi_nvs}, {0x5000, 0x1000, K::usable},   {0x7000, 0x1000, K::usable},
    };
    EXPECT_EQ(regions(*h), expected);
    // Vacated slots hold their default contents again.
    EXPECT_EQ(h->regions[6].base, 0u);
    EXPECT_EQ(h->regions[6].len, 0u);
    EXPECT_EQ(h->regions[6].kind, K::reserved);
}

TEST_F(RegionsTest, OwnRangesMustStayOutOfUsableRegions) {
    ASSERT_TRUE(regions::addRegion(h.get(), 0x100000, 0x100000, K::usable));
    ASSERT_TRUE(regions::addRegion(h.get(), 0x200000, 0x100000, K::reserved));
    // Starts exactly where the usable region ends, so touching does not count as overlap.
    ASSERT_TRUE(alloc::recordOwnRange(0x200000, 0x2000));
    EXPECT_TRUE(regions::ownRangesClear(h.get()));
    ASSERT_TRUE(alloc::recordOwnRange(0x1ff000, 0x10)); // the usable region's last page
    // One overlapping own range is enough to fail the check, even though the first one is still
    // clear.
    EXPECT_FALSE(regions::ownRangesClear(h.get()));
}

} // namespace
