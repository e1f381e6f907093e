/*
 * Checks a kernel heap that takes one run of 64 contiguous frames from the frame allocator and
 * hands out blocks by moving a cursor forward. The order is pmm::init with a memory map,
 * heap::init, then heap::alloc, whose results are compared with direct map addresses. Heap state
 * persists between calls, so tests that loop over cases call heap::reset before setting up again.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/orik/kelt/mm/heap.hpp"
#include "tests/support/sim_memory.hpp"

namespace {

using mmtest::concat;
using mmtest::drain;
using mmtest::frameRun;
using mmtest::PAGE;
using mmtest::region;

constexpr uint64_t STACK_BYTES = 16384;

class HeapTest : public ::testing::Test {
  protected:
    mmtest::SimMemory mem{0x100000, 2 * mmtest::MIB};

    // A heap over the first 64 frames of a map whose first region is short.
    void initHeap() {
        // Ten frames cannot hold the heap, so it must come from the second region, leaving 16 of
        // its 80 frames free.
        const bootfacts::MemoryRegion map[] = {region(0x100000, 10 * PAGE),
                                               region(0x180000, 80 * PAGE)};
        pmm::init(map);
        ASSERT_TRUE(heap::init());
    }
    uint64_t start() const { return hhdm::toVirt(0x180000); }
};

TEST_F(HeapTest, InitTakesTheFirstRunOf64FramesFromTheDirectMap) {
    initHeap();
    EXPECT_EQ(heap::capacity(), 262144u);
    EXPECT_EQ(pmm::freeCount(), 10u + 16u);
    const auto first = heap::alloc(16, 16);
    ASSERT_TRUE(first);
    EXPECT_EQ(reinterpret_cast<uint64_t>(*first), start());
    // The whole block is writable memory (the sanitizer checks the bounds).
    std::memset(*first, 0, heap::HEAP_BYTES);
    // The frames still free are the whole short region and those just above the heap, so init took
    // nothing else.
    EXPECT_EQ(drain(), concat(frameRun(0x100000, 10), frameRun(0x180000 + 64 * PAGE, 16)));
}

TEST_F(HeapTest, SixteenKernelStacksFitAndTheSeventeenthDoesNot) {
    initHeap();
    for (uint64_t i = 0; i < 16; ++i) {
        const auto stack = heap::alloc(STACK_BYTES, 16);
        ASSERT_TRUE(stack) << i;
        EXPECT_EQ(reinterpret_cast<uint64_t>(*stack), start() + i * STACK_BYTES);
    }
    // Sixteen stacks of 16384 bytes use exactly 262144, the full capacity.
    EXPECT_FALSE(heap::alloc(STACK_BYTES, 16));
    // The cursor stays at the end: an empty block is still handed out there.
    const auto empty = heap::alloc(0, 1);
    ASSERT_TRUE(empty);
    EXPECT_EQ(reinterpret_cast<uint64_t>(*empty), start() + heap::HEAP_BYTES);
}

TEST_F(HeapTest, AlignmentAndFitFollowTheCursor) {
    constexpr int64_t ABSENT = -1;
    struct Step {
        size_t len, alignment;
        int64_t offset; // from the start of the heap, or ABSENT
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const int64_t cap = static_cast<int64_t>(heap::HEAP_BYTES);
    // Offsets come from rounding the cursor up, then adding the length. In the page case, 16
    // rounds up to 4096, the block ends at 8192, one byte moves the cursor to 8193, and alignment
    // 8 gives 8200. In the padding case, 262044 rounds up to 262144, the very end, so not even one
    // byte fits, but the last 100 bytes remain usable. The huge lengths would wrap past zero in a
    // plain address sum and look as if they fit.
    const Case cases[] = {
        {"exact fit, then nothing", {{heap::HEAP_BYTES, 1, 0}, {1, 1, ABSENT}, {0, 1, cap}}},
        {"one byte too many leaves the cursor", {{heap::HEAP_BYTES + 1, 1, ABSENT}, {16, 16, 0}}},
        {"page alignment skips the rest of the page",
         {{16, 16, 0}, {4096, 4096, 4096}, {1, 1, 8192}, {1, 8, 8200}}},
        {"fits, ends exactly at the end after padding",
         {{1, 1, 0}, {heap::HEAP_BYTES - 16, 16, 16}, {0, 1, cap}}},
        {"padding alone passes the end",
         {{heap::HEAP_BYTES - 100, 1, 0}, {1, 4096, ABSENT}, {100, 1, cap - 100}}},
        {"a huge length does not wrap",
         {{SIZE_MAX, 1, ABSENT}, {SIZE_MAX - 4095, 4096, ABSENT}, {8, 8, 0}}},
        {"a huge alignment does not wrap", {{1, size_t{1} << 63, ABSENT}, {1, 1, 0}}},
    };
    for (const auto& c : cases) {
        heap::reset();
        initHeap();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            const auto got = heap::alloc(s.len, s.alignment);
            // A refused request does not end the case: the steps after it show that the cursor did
            // not move.
            if (s.offset == ABSENT) {
                EXPECT_FALSE(got) << c.what << " step " << i;
            } else {
                ASSERT_TRUE(got) << c.what << " step " << i;
                EXPECT_EQ(reinterpret_cast<uint64_t>(*got), start() + s.offset)
                    << c.what << " step " << i;
            }
        }
    }
}

TEST_F(HeapTest, NoRunOf64FramesLeavesTheHeapEmptyAndTheListAlone) {
    struct Case {
        const char* what;
        std::vector<bootfacts::MemoryRegion> map;
    };
    // The gap case has 126 frames but frame 63 is missing, so neither side reaches 64. In the last
    // case the two regions touch, at 0x120000, yet listed high first they do not count as one run.
    const Case cases[] = {
        {"no memory", {}},
        {"63 frames", {region(0x100000, 63 * PAGE)}},
        {"two runs of 63 with a gap",
         {region(0x100000, 63 * PAGE), region(0x100000 + 64 * PAGE, 63 * PAGE)}},
        {"64 frames in two regions listed high first",
         {region(0x100000 + 32 * PAGE, 32 * PAGE), region(0x100000, 32 * PAGE)}},
    };
    for (const auto& c : cases) {
        heap::reset();
        pmm::init(c.map);
        const uint64_t before = pmm::freeCount();
        EXPECT_FALSE(heap::init()) << c.what;
        EXPECT_EQ(pmm::freeCount(), before) << c.what;
        EXPECT_EQ(heap::capacity(), 0u) << c.what;
        EXPECT_FALSE(heap::alloc(1, 1)) << c.what;
        // Even an empty block is refused without a heap, whereas a full heap still grants one.
        EXPECT_FALSE(heap::alloc(0, 1)) << c.what;
    }
}

TEST_F(HeapTest, AlignmentMustBeAPowerOfTwo) {
    initHeap();
    // 24 is a multiple of 8 but has two bits set, so it is refused like 3. The heap is ready and 8
    // bytes would fit, which leaves the alignment as the only cause of the trap.
    for (size_t bad : {size_t{0}, size_t{3}, size_t{24}})
        EXPECT_THROW((void)heap::alloc(8, bad), fake::Trapped) << bad;
}

} // namespace
