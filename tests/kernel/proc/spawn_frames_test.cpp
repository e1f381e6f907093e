// Spawns with the frame allocator running dry at each request in turn: a
// static program, and a position-independent program with two libraries
// (one needing the other, as the demo's), are spawned with 0, 1, 2, ...
// frames to spare until the spawn fits. Every failure is the error the
// loader gives a missing frame: OutOfMemory for a frame it takes itself
// (address space, segment page, stack page), MapFailed for a page-table
// level. None publishes a task or leaves a slot taken, and spawns that fit
// go on working afterwards.
#include <cstdio>

#include "tests/support/proc_fixture.hpp"

namespace {

using namespace proctest;

// Where the frames of the sweep and of the spawns after it come from: above
// everything the fixture took, apart from each other.
constexpr uint64_t SWEEP_FRAMES = 0x180000;
constexpr uint64_t LATER_FRAMES = 0x200000;
// No spawn here needs this many.
constexpr uint64_t MOST_FRAMES = 100;

// The frame-allocator hook of the page tables, which notes a request it
// could not serve.
bool table_frame_missing = false;
std::optional<uint64_t> tableFrame() {
    const std::optional<uint64_t> frame = pmm::allocFrame();
    table_frame_missing |= !frame;
    return frame;
}

class SpawnFramesTest : public ProcTest {
  protected:
    void SetUp() override {
        ProcTest::SetUp();
        paging::setFrameAllocator(&tableFrame);
    }
    void TearDown() override {
        paging::setFrameAllocator(&pmm::allocFrame);
        ProcTest::TearDown();
    }

    // Spawns `name` from a fresh list of `frames` frames at `first`.
    static Result<proc::Loaded> spawnWith(uint64_t first, uint64_t frames, Text name) {
        mmtest::freeFrames(first, frames * PAGE);
        table_frame_missing = false;
        return proc::spawnProgram(name);
    }

    // Every slot but the kernel's is empty.
    static void expectNoTaskPublished(uint32_t from_slot) {
        for (uint32_t slot = from_slot; slot < sched::MAX_TASKS; ++slot) {
            const sched::Task& t = sched::task(slot);
            ASSERT_EQ(t.state, sched::State::unused) << slot;
            ASSERT_EQ(t.frame_base, 0u) << slot;
            ASSERT_EQ(t.aspace.pml4_phys, 0u) << slot;
        }
    }

    // Spawns `name` with 0, 1, ... frames until it fits; the frames it needs
    // (the request that failed each time before). Task `pid` is the one it
    // gets then.
    uint64_t sweep(Text name, uint32_t pid) {
        for (uint64_t frames = 0; frames < MOST_FRAMES; ++frames) {
            SCOPED_TRACE(testing::Message() << frames << " frames");
            const auto r = spawnWith(SWEEP_FRAMES, frames, name);
            if (r.ok()) {
                EXPECT_EQ(r.value().pid, pid);
                EXPECT_EQ(sched::task(pid).state, sched::State::ready);
                expectNoTaskPublished(pid + 1);
                return frames;
            }
            EXPECT_EQ(pmm::freeCount(), 0u) << "refused with frames to spare";
            const Error want = table_frame_missing ? Error::MapFailed : Error::OutOfMemory;
            EXPECT_STREQ(errorName(r.error()).ptr, errorName(want).ptr);
            expectNoTaskPublished(pid);
            if (HasFailure())
                return 0;
        }
        ADD_FAILURE() << "never fitted";
        return 0;
    }
};

TEST_F(SpawnFramesTest, EveryFrameRequestMayFailAndLeavesNoTask) {
    add("static", staticProgram());
    dso::Spec a = library(1, {"libB.so"}, {{"a_fn", 0x1010}, {"b_data", 0, false}});
    const uint64_t a_slot = dso::build(a).slot(0);
    a.relas = {{a_slot, R_64, 2, 8}, {a_slot + 8, R_RELATIVE, 0, 0x20}};
    add("lib/libA.so", a);
    add("lib/libB.so", library(2, {}, {{"b_data", 0x2010}}));
    dso::Spec pie;
    pie.needed = {"libA.so", "libB.so"};
    pie.symbols = {{"a_fn", 0, false}, {"b_data", 0, false}};
    const uint64_t slot = dso::build(pie).slot(0);
    pie.relas = {{slot + 8, R_GLOB_DAT, 2, 0}};
    pie.jmprels = {{slot, R_JUMP_SLOT, 1, 0}};
    add("dynprog", pie);
    registerRamdisk();

    const uint64_t static_frames = sweep("static", 1);
    ASSERT_FALSE(HasFailure());
    const uint64_t dynamic_frames = sweep("dynprog", 2);
    ASSERT_FALSE(HasFailure());
    // An address space, 3 tables for the program and 3 for the stack, the
    // program's own pages and 16 stack pages at least.
    EXPECT_GE(static_frames, 1u + 6u + 3u + 16u);
    EXPECT_GT(dynamic_frames, static_frames);
    std::printf("frame requests that failed: static %llu, dynamic with two libraries %llu\n",
                static_cast<unsigned long long>(static_frames),
                static_cast<unsigned long long>(dynamic_frames));

    // The refusals left nothing in the way: both spawn again.
    mmtest::freeFrames(LATER_FRAMES, 2 * MOST_FRAMES * PAGE);
    for (const char* name : {"static", "dynprog"}) {
        const auto r = proc::spawnProgram(cstrText(name));
        ASSERT_TRUE(r.ok()) << name << ": " << errorName(r.error()).ptr;
    }
    EXPECT_EQ(sched::findFreeSlot(), 5u);
    EXPECT_EQ(word(sched::task(4).aspace, 0x400000 + slot), LIB0 + 0x1010);
    EXPECT_EQ(word(sched::task(4).aspace, 0x400000 + slot + 8), LIB1 + 0x2010);
}

} // namespace
