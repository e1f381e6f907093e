#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hal/console/uart16550.hpp"

#include "tests/support/sched_fixture.hpp"

namespace {

using schedtest::hex;

class SpawnTest : public schedtest::SchedFixture {};

TEST_F(SpawnTest, NewTaskStartsFromAFrameAtTheTopOfItsOwnStack) {
    initSched();
    struct Case {
        uint64_t entry, stack_top, root;
    };
    const Case cases[] = {
        {0x401000, 0x7FFFFFFFE000ull, 0x40001000},
        {0x7FFFFFFFF000ull, 0x800000, 0}, // no address space of its own
        {0, 0, 0x1234000},
    };
    uint32_t want_tid = 1;
    for (const auto& c : cases) {
        clearLogs();
        const auto r = sched::spawnUser(c.entry, c.stack_top, {c.root});
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value(), want_tid);
        const sched::Task& t = sched::task(want_tid);
        EXPECT_EQ(t.tid, want_tid);
        EXPECT_EQ(t.state, sched::State::ready);
        EXPECT_TRUE(t.user);
        EXPECT_FALSE(t.preempt_reported);
        EXPECT_EQ(t.quantum_left, sched::QUANTUM);
        EXPECT_EQ(t.aspace.pml4_phys, c.root);
        EXPECT_EQ(t.stack_len, sched::STACK_PAGES_BYTES);
        EXPECT_EQ(reinterpret_cast<uint64_t>(t.stack) % 16, 0u);
        const uint64_t top = reinterpret_cast<uint64_t>(t.stack) + t.stack_len;
        EXPECT_EQ(t.frame_base, top - 168);

        // Heap memory is handed out uncleared: every word is written.
        uint64_t want[21] = {};
        want[16] = c.entry;
        want[17] = 0x23;
        want[18] = 0x202;
        want[19] = c.stack_top;
        want[20] = 0x1B;
        EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(t.frame_base), want, sizeof want), 0)
            << "tid " << want_tid;

        EXPECT_EQ(serial(), "[orik] sched: user frame rip=" + hex(c.entry) + " cs=" + hex(0x23) +
                                " rflags=" + hex(0x202) + " rsp=" + hex(c.stack_top) +
                                " ss=" + hex(0x1B) + "\r\n[orik] proc: spawn user pid=" +
                                std::to_string(want_tid) + " entry=" + hex(c.entry) + "\r\n");
        // Nothing runs until a later switch selects it.
        EXPECT_EQ(sched::currentTask()->tid, 0u);
        EXPECT_TRUE(fake::hw().resumes.empty());
        ++want_tid;
    }
}

TEST_F(SpawnTest, ANewTaskIsReadyOnlyOnceItsLinesArePrinted) {
    // Start-up spawns with interrupts on: a tick taken while the frame line
    // or the spawn line is going out must not find the task ready, or it
    // could run (and even end) before its own report is complete.
    initSched();
    std::string sent;
    std::vector<sched::State> states;
    fake::hw().on_port_write = [&](uint16_t port, uint8_t value) {
        if (port != uart16550::COM1)
            return;
        sent.push_back(static_cast<char>(value));
        states.push_back(sched::task(1).state);
    };
    ASSERT_EQ(spawn(), 1u);
    fake::hw().on_port_write = nullptr;

    ASSERT_NE(sent.find("[orik] sched: user frame rip="), std::string::npos);
    ASSERT_NE(sent.find("[orik] proc: spawn user pid=1 "), std::string::npos);
    ASSERT_EQ(states.size(), sent.size());
    for (size_t i = 0; i < states.size(); ++i)
        ASSERT_EQ(states[i], sched::State::unused) << "byte " << i << " of\n" << sent;
    EXPECT_EQ(sched::task(1).state, sched::State::ready);
}

TEST_F(SpawnTest, TheHeapHoldsFifteenUserStacksForTheWholeRun) {
    initSched();
    for (uint32_t i = 1; i <= 15; ++i)
        ASSERT_EQ(spawn(), i);
    clearLogs();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto r = sched::spawnUser(schedtest::USER_ENTRY, schedtest::USER_STACK_TOP, {0});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), Error::NoMemory);
    }
    // The table is unchanged and nothing was printed.
    const sched::Task& t = sched::task(16);
    EXPECT_EQ(t.state, sched::State::unused);
    EXPECT_EQ(t.frame_base, 0u);
    EXPECT_EQ(t.stack, nullptr);
    EXPECT_FALSE(t.user);
    EXPECT_EQ(sched::findFreeSlot(), 16u);
    EXPECT_EQ(serial(), "");
}

TEST_F(SpawnTest, AFullTableAnswersNoTaskSlotWithoutTakingAStack) {
    initSched();
    for (uint32_t i = 1; i < sched::MAX_TASKS; ++i) {
        if (i == 16) {
            // A second heap block: only the table may run out here.
            heap::reset();
            ASSERT_TRUE(heap::init());
        }
        ASSERT_EQ(spawn(), i);
    }
    EXPECT_FALSE(sched::findFreeSlot().has_value());
    // Room for more stacks: the table alone must refuse.
    heap::reset();
    ASSERT_TRUE(heap::init());
    const auto before = heap::alloc(16, 16);
    ASSERT_TRUE(before);
    clearLogs();
    const auto r = sched::spawnUser(schedtest::USER_ENTRY, schedtest::USER_STACK_TOP, {0});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), Error::NoTaskSlot);
    EXPECT_EQ(serial(), "");
    const auto after = heap::alloc(16, 16);
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, *before + 16);
}

TEST_F(SpawnTest, FreeSlotIsTheLowestUnused) {
    EXPECT_EQ(sched::findFreeSlot(), 0u); // before init nothing is taken
    initSched();
    EXPECT_EQ(sched::findFreeSlot(), 1u);
    spawn();
    spawn();
    spawn();
    EXPECT_EQ(sched::findFreeSlot(), 4u);
}

} // namespace
