/*
 * Checks the physical frame allocator by building its free list from small memory maps and then
 * draining it, which exposes both the membership and the order of the list. The list follows the
 * map, not the addresses, and contiguous allocation looks for physically consecutive frames in
 * list order. A request that cannot be met must leave the list as it was. The links are stored in
 * the free frames themselves, so the simulated RAM has to back each listed frame.
 */
#include <gtest/gtest.h>

#include "kernel/orik/kelt/mm/pmm.hpp"
#include "tests/support/sim_memory.hpp"

namespace {

using bootfacts::MemoryKind;
using bootfacts::MemoryRegion;
using mmtest::concat;
using mmtest::drain;
using mmtest::frameRun;
using mmtest::PAGE;
using mmtest::region;

// Physical [0, 4 MiB): lets memory maps start at address 0.
class PmmTest : public ::testing::Test {
  protected:
    mmtest::SimMemory mem{0, 4 * mmtest::MIB};
};

TEST_F(PmmTest, ListFollowsTheMapAndAscendsWithinRegions) {
    struct Case {
        const char* what;
        std::vector<MemoryRegion> map;
        // The frames expected from single allocations, first one handed out first.
        std::vector<uint64_t> order;
    };
    // Worked bounds: base 0x10800 with length 0x3000 ends at 0x13800, which rounds inwards to
    // 0x11000 and 0x13000, two frames. In the overlap case the later region is dropped whole:
    // 0x14000 and 0x15000 belong to it alone, yet they are not listed either. The two regions near
    // 2^64 differ: one wraps when its length is added, the other only when its base is rounded up.
    const Case cases[] = {
        {"empty map", {}, {}},
        {"nothing usable",
         {region(0x10000, 4 * PAGE, MemoryKind::bootloader_reclaim),
          region(0x20000, 4 * PAGE, MemoryKind::acpi_reclaim),
          region(0x30000, 4 * PAGE, MemoryKind::acpi_nvs),
          region(0x40000, 4 * PAGE, MemoryKind::mmio),
          region(0x50000, 4 * PAGE, MemoryKind::reserved),
          region(0x60000, 4 * PAGE, MemoryKind::bad),
          region(0x70000, 4 * PAGE, MemoryKind::kernel_image),
          region(0x80000, 4 * PAGE, MemoryKind::reserved_mapped)},
         {}},
        {"zero-length usable", {region(0x10000, 0), region(0x20000, PAGE)}, {0x20000}},
        {"starts at address 0: frame 0 left out", {region(0, 4 * PAGE)}, frameRun(PAGE, 3)},
        {"only frame 0", {region(0, PAGE)}, {}},
        {"exactly one frame", {region(0x5000, PAGE)}, {0x5000}},
        {"two regions ascending",
         {region(0x10000, 3 * PAGE), region(0x40000, 2 * PAGE)},
         concat(frameRun(0x10000, 3), frameRun(0x40000, 2))},
        {"map order wins over address order",
         {region(0x40000, 2 * PAGE), region(0x10000, 2 * PAGE)},
         concat(frameRun(0x40000, 2), frameRun(0x10000, 2))},
        {"reserved between usable",
         {region(0x10000, PAGE), region(0x11000, PAGE, MemoryKind::reserved),
          region(0x12000, PAGE)},
         {0x10000, 0x12000}},
        {"unaligned: base rounded up, end rounded down",
         {region(0x10800, 0x3000)},
         frameRun(0x11000, 2)},
        {"unaligned and shorter than a whole frame", {region(0x20800, PAGE)}, {}},
        {"end wraps past 2^64: skipped",
         {region(0xFFFFFFFFFFFFF000ull, 2 * PAGE), region(0x30000, PAGE)},
         {0x30000}},
        {"base rounds up past 2^64: skipped",
         {region(0xFFFFFFFFFFFFF800ull, 0x100), region(0x30000, PAGE)},
         {0x30000}},
        {"overlap with an earlier region: the earlier one keeps its frames",
         {region(0x10000, 4 * PAGE), region(0x12000, 4 * PAGE), region(0x30000, PAGE)},
         concat(frameRun(0x10000, 4), {0x30000})},
    };
    for (const auto& c : cases) {
        // Every case starts from a new list over the same RAM, so links left by the previous case
        // must not matter.
        pmm::init(c.map);
        EXPECT_EQ(pmm::freeCount(), c.order.size()) << c.what;
        EXPECT_EQ(drain(), c.order) << c.what;
        EXPECT_EQ(pmm::freeCount(), 0u) << c.what;
        // An empty list answers with no frame, and the count stays a true zero before this call.
        EXPECT_FALSE(pmm::allocFrame()) << c.what;
    }
}

TEST_F(PmmTest, InitDiscardsTheEarlierList) {
    const MemoryRegion first[] = {region(0x10000, 8 * PAGE)};
    const MemoryRegion second[] = {region(0x40000, 2 * PAGE)};
    pmm::init(first);
    ASSERT_TRUE(pmm::allocFrame());
    // Seven frames of the first list are still free here. The count must become 2, not 9.
    pmm::init(second);
    EXPECT_EQ(pmm::freeCount(), 2u);
    EXPECT_EQ(drain(), frameRun(0x40000, 2));
}

TEST_F(PmmTest, AllocContiguousTakesTheFirstFittingRunOrNothing) {
    struct Case {
        const char* what;
        std::vector<MemoryRegion> map;
        uint64_t n;
        // Address of the first frame of the run, or nothing when no run is long enough.
        std::optional<uint64_t> run;
        // The list after the call, in order.
        std::vector<uint64_t> rest;
    };
    // A run needs neighbours in the list that are also neighbours in memory. With 0x12000 listed
    // before 0x10000 the order is 0x12000, 0x13000, 0x10000, 0x11000: the step from 0x13000 to
    // 0x10000 breaks the run, so three frames are refused although four adjacent ones are free. In
    // the first case the 30-frame run is passed over, 64 of the next 70 are taken, and 30 + 6
    // frames remain.
    const Case cases[] = {
        {"64 found past a shorter run; frames before it stay in order",
         {region(0x10000, 30 * PAGE), region(0x100000, 70 * PAGE)},
         64,
         0x100000,
         concat(frameRun(0x10000, 30), frameRun(0x100000 + 64 * PAGE, 6))},
        {"run crosses into the next region when it continues physically",
         {region(0x10000, 2 * PAGE), region(0x12000, 2 * PAGE), region(0x30000, PAGE)},
         4,
         0x10000,
         {0x30000}},
        {"physically adjacent but listed the other way round",
         {region(0x12000, 2 * PAGE), region(0x10000, 2 * PAGE)},
         3,
         std::nullopt,
         concat(frameRun(0x12000, 2), frameRun(0x10000, 2))},
        {"run after a break, head and tail kept",
         {region(0x10000, 3 * PAGE), region(0x20000, 5 * PAGE)},
         4,
         0x20000,
         concat(frameRun(0x10000, 3), {0x24000})},
        {"run in the middle of a region",
         {region(0x10000, PAGE), region(0x20000, 2 * PAGE), region(0x30000, 6 * PAGE)},
         3,
         0x30000,
         concat(concat({0x10000}, frameRun(0x20000, 2)), frameRun(0x33000, 3))},
        {"one frame is the head", {region(0x10000, 3 * PAGE)}, 1, 0x10000, frameRun(0x11000, 2)},
        {"the whole list", {region(0x10000, 5 * PAGE)}, 5, 0x10000, {}},
        {"more than the list holds",
         {region(0x10000, 5 * PAGE)},
         6,
         std::nullopt,
         frameRun(0x10000, 5)},
        {"no consecutive pair anywhere",
         {region(0x10000, PAGE), region(0x30000, PAGE), region(0x20000, PAGE)},
         2,
         std::nullopt,
         {0x10000, 0x30000, 0x20000}},
        {"zero frames", {region(0x10000, 2 * PAGE)}, 0, std::nullopt, frameRun(0x10000, 2)},
        {"empty list", {}, 1, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        pmm::init(c.map);
        const uint64_t before = pmm::freeCount();
        EXPECT_EQ(pmm::allocContiguous(c.n), c.run) << c.what;
        // Only a successful call may lower the count, and by exactly n.
        EXPECT_EQ(pmm::freeCount(), c.run ? before - c.n : before) << c.what;
        // Draining proves that the frames before and after the removed run were joined again in
        // their old order.
        EXPECT_EQ(drain(), c.rest) << c.what;
    }
}

TEST_F(PmmTest, LinksLiveInTheFreeFramesThroughTheDirectMap) {
    // The list's only storage is the first word of each free frame.
    const MemoryRegion map[] = {region(0x10000, 3 * PAGE)};
    pmm::init(map);
    EXPECT_EQ(*hhdm::at<uint64_t>(0x10000), 0x11000u);
    EXPECT_EQ(*hhdm::at<uint64_t>(0x11000), 0x12000u);
    // Zero ends the list, which is why frame 0 can never be a member of it.
    EXPECT_EQ(*hhdm::at<uint64_t>(0x12000), 0u);
    // Rewriting a free frame's link redirects the list: nothing else is kept.
    *hhdm::at<uint64_t>(0x10000) = 0x12000;
    // The walk goes from 0x10000 straight to 0x12000 and stops at its zero link, so 0x11000 is
    // never handed out.
    EXPECT_EQ(drain(), (std::vector<uint64_t>{0x10000, 0x12000}));
}

} // namespace
