/*
 * Drives the scheduler through simulated timer ticks, yields, spawns and exits, and checks which
 * slot runs next, which frame is resumed and what is logged. run() turns a string of one-letter
 * operations into the running tid and a switch mark per operation, so a whole schedule is compared
 * as text. The other tests call the fixture's helpers or the scheduler directly to look at frames,
 * stacks, acknowledgement and slot reuse. Tests that need a running scheduler call initSched()
 * first; those for start-up and for the yield flag do without it.
 */
#include <gtest/gtest.h>

#include <string>

#include "hal/cpu/cpu.hpp"
#include "hal/cpu/cpuvars.hpp"
#include "hal/intr/lapic.hpp"
#include "tests/support/sched_fixture.hpp"

namespace {

using schedtest::hex;

class RotationTest : public schedtest::SchedFixture {
  protected:
    // Runs `ops` (t: timer tick, y: yield request, x: the running task exits
    // with code 0, s: a new user task in the lowest free slot) and returns, per
    // op, the running task's tid after it; in `switches`, '*' where the op
    // resumed a frame and '.' where it returned.
    std::string run(const std::string& ops, std::string& switches) {
        std::string trace;
        for (char op : ops) {
            clearLogs();
            // Stays empty for y and s, which change scheduler state without resuming a frame, so
            // their mark is '.' even when they cause a switch at a later tick.
            std::optional<uint64_t*> resumed;
            if (op == 't')
                resumed = tick();
            else if (op == 'y')
                sched::requestYield();
            else if (op == 's')
                spawn();
            else
                resumed = exitCurrent(0);
            const std::string what = "op " + std::to_string(trace.size()) + " of " + ops;
            if (resumed)
                expectSwitchedTo(*resumed, what.c_str());
            switches += resumed ? '*' : '.';
            // One character per op keeps trace.size() equal to the op's index, used in the message
            // above. The digit form holds for tids 0 to 9.
            trace += static_cast<char>('0' + sched::currentTask()->tid);
        }
        return trace;
    }
};

TEST_F(RotationTest, TicksYieldsAndExitsChooseTheNextReadySlot) {
    struct Case {
        const char* what;
        int users;
        std::string ops, trace, switches;
    };
    // A quantum is five ticks. With one user, slot 0 keeps the first four, the fifth moves to slot
    // 1 and the tenth moves back: 0000111110. In "tytttttt" the yield at index 1 is honoured by
    // the tick at index 2, and slot 1 then runs for five ticks, until index 7. An exit switches at
    // once, so the exit row has '*' at index 9 (quantum over) and again at index 10 (exit).
    const Case cases[] = {
        {"slot 0 alone resumes itself every 5 ticks", 0, "tttttttttt", "0000000000", "....*....*"},
        {"one user alternates with slot 0 every 5 ticks", 1, "tttttttttttttttttttt",
         "00001111100000111110", "....*....*....*....*"},
        {"two users in slot order", 2, "tttttttttttttttt", "0000111112222200", "....*....*....*."},
        {"a yield switches at the next tick, the new task has a full quantum", 1, "tytttttt",
         "00111110", "..*....*"},
        {"a yield while alone restarts the quantum", 0, "ttyttttttt", "0000000000", "...*....*."},
        {"a yield is consumed by one tick", 1, "ytttttt", "0111110", ".*....*"},
        {"an exit continues the scan from the exited slot", 3, "ttttttttttxttttt",
         "0000111112333330", "....*....**....*"},
        {"the last user's exit leaves slot 0", 1, "tttttxttttt", "00001000000", "....**....*"},
        {"a task spawned into a freed slot takes that slot's turn", 3,
         "ttttttttttxsttttttttttttttt", "000011111233333300000111112",
         "....*....**.....*....*....*"},
        {"a task spawned while slot 0 runs alone is next", 0, "ttsttttt", "00000111", ".....*.."},
    };
    for (const auto& c : cases) {
        // gtest has already run SetUp once and runs TearDown once more after the loop, so both
        // must bear being repeated.
        SetUp();
        initSched();
        for (int i = 0; i < c.users; ++i)
            spawn();
        std::string switches;
        EXPECT_EQ(run(c.ops, switches), c.trace) << c.what;
        EXPECT_EQ(switches, c.switches) << c.what;
        TearDown();
    }
}

TEST_F(RotationTest, AnInterruptedTaskResumesItsOwnFrame) {
    initSched();
    spawn();
    for (int i = 0; i < 4; ++i)
        ASSERT_FALSE(tick());
    // The user task starts from the frame spawnUser built.
    const uint64_t first = sched::task(1).frame_base;
    // The fifth tick ends slot 0's quantum. Task 1's frame address is read before it, because a
    // later preemption of task 1 replaces frame_base.
    const auto to_user = tick();
    ASSERT_TRUE(to_user);
    EXPECT_EQ(reinterpret_cast<uint64_t>(*to_user), first);
    const uint64_t idle_frame = sched::task(0).frame_base;
    for (int i = 0; i < 4; ++i)
        ASSERT_FALSE(tick());
    const auto back = tick();
    ASSERT_TRUE(back);
    EXPECT_EQ(reinterpret_cast<uint64_t>(*back), idle_frame);
    // The user's context is now the frame of the tick that preempted it.
    EXPECT_NE(sched::task(1).frame_base, first);
    EXPECT_EQ(sched::task(1).state, sched::State::ready);
}

TEST_F(RotationTest, EveryInterruptIsAcknowledgedBeforeTheSwitch) {
    initSched();
    const uint64_t eoi = lapic::baseVirt() + lapic::OFF_EOI;
    const std::vector<std::pair<uint64_t, uint32_t>> one_eoi = {{eoi, 0}};
    clearLogs();
    // This tick does not switch and still writes one EOI, so the acknowledgement does not depend
    // on a switch. The yield below resumes slot 0 itself, since no other task exists.
    EXPECT_FALSE(tick());
    EXPECT_EQ(fake::hw().mmio_writes, one_eoi);
    clearLogs();
    EXPECT_TRUE(interrupt(sched::YIELD_VECTOR));
    EXPECT_EQ(fake::hw().mmio_writes, one_eoi);
    EXPECT_EQ(sched::tickCount(), 1u); // the yield vector is not a tick
}

TEST_F(RotationTest, InitTurnsTheStartUpContextIntoSlotZero) {
    sched::init();
    EXPECT_EQ(serial(), "[sched] preemptive online\r\n");
    EXPECT_EQ(fake::hw().soft_ints, 1u);
    // The INT 0x30 frame became slot 0's context and was resumed in place.
    ASSERT_EQ(fake::hw().resumes.size(), 1u);
    const sched::Task& idle = sched::task(0);
    EXPECT_EQ(idle.frame_base, reinterpret_cast<uint64_t>(fake::hw().resumes[0]));
    EXPECT_EQ(idle.state, sched::State::running);
    EXPECT_EQ(idle.tid, 0u);
    EXPECT_EQ(idle.quantum_left, sched::QUANTUM);
    EXPECT_FALSE(idle.user);
    EXPECT_EQ(idle.aspace.pml4_phys, 0u);
    EXPECT_EQ(idle.stack_len, sched::STACK_PAGES_BYTES);
    EXPECT_EQ(reinterpret_cast<uint64_t>(idle.stack) % 16, 0u);
    // The stack grows down, so interrupts (through RSP0) and system calls (through the per-CPU
    // field) must both start at the block's end address.
    const uint64_t top = reinterpret_cast<uint64_t>(idle.stack) + idle.stack_len;
    EXPECT_EQ(cpu::kernelRsp0(), top);
    EXPECT_EQ(cpuvars::kernelStack(cpuvars::current()), top);
    EXPECT_EQ(fake::hw().cr3_writes, std::vector<uint64_t>{kernel_root});
    EXPECT_EQ(sched::currentTask(), &idle);
}

TEST_F(RotationTest, InitStopsWithoutAnIdleStack) {
    while (heap::alloc(16, 16)) {
    }
    EXPECT_THROW(sched::init(), fake::Halted);
    EXPECT_EQ(serial(), "[orik] PANIC: sched: idle 内核栈分配失败\r\n");
}

TEST_F(RotationTest, TheSyscallStackMustBeRsp0) {
    initSched();
    EXPECT_NO_THROW(sched::checkKernelStacks());
    cpuvars::cpus[0].kernel_rsp += 16; // the system-call stack moved alone
    EXPECT_THROW(sched::checkKernelStacks(), fake::Halted);
    EXPECT_EQ(serial(), "[orik] PANIC: sched: RSP0 与 syscall 入口栈不在同一个栈\r\n");
}

TEST_F(RotationTest, FirstPreemptionOfEachUserIsLoggedOnce) {
    initSched();
    spawn();
    spawn();
    clearLogs();
    // Turns go 0, 1, 2 in steps of five ticks, so task 1 is preempted at ticks 10, 25 and 40 and
    // task 2 at 15 and 30. The later preemptions must add no line.
    for (int i = 0; i < 40; ++i)
        tick();
    EXPECT_EQ(serial(), "[orik] sched: preempt user pid=1 ticks=10\r\n"
                        "[orik] sched: preempt user pid=2 ticks=15\r\n");
    EXPECT_TRUE(sched::task(1).preempt_reported);
    EXPECT_FALSE(sched::task(0).preempt_reported);
}

TEST_F(RotationTest, ExitLogsFreesTheSlotAndItsTidIsReused) {
    initSched();
    spawn();
    spawn();
    for (int i = 0; i < 10; ++i)
        tick(); // task 2 runs
    const uint8_t* old_stack = sched::task(2).stack;
    clearLogs();
    // The code with its 64 bits set must be printed as unsigned. The scan goes on from slot 2
    // through the unused slots and wraps to slot 0, although task 1 is ready too.
    const uint64_t* to = exitCurrent(0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(serial(), "[orik] sched: task tid=2 exited code=18446744073709551615\r\n");
    EXPECT_EQ(reinterpret_cast<uint64_t>(to), sched::task(0).frame_base);
    const sched::Task& gone = sched::task(2);
    EXPECT_EQ(gone.state, sched::State::unused);
    EXPECT_FALSE(gone.user);
    EXPECT_EQ(gone.frame_base, 0u);
    EXPECT_EQ(gone.stack, nullptr);
    EXPECT_EQ(gone.stack_len, 0u);
    EXPECT_EQ(gone.aspace.pml4_phys, 0u);

    EXPECT_EQ(sched::findFreeSlot(), 2u);
    EXPECT_EQ(spawn(), 2u);
    // A new stack: the old one was abandoned with the code still on it.
    EXPECT_NE(sched::task(2).stack, old_stack);
    EXPECT_FALSE(sched::task(2).preempt_reported);
}

TEST_F(RotationTest, SlotZeroNeverExits) {
    initSched();
    EXPECT_THROW(sched::exitCurrent(0), fake::Trapped);
}

// The request is a flag and not a count: two requests are answered by a single take.
TEST_F(RotationTest, YieldRequestIsTakenOnce) {
    EXPECT_FALSE(sched::takeYieldRequest());
    sched::requestYield();
    sched::requestYield();
    EXPECT_TRUE(sched::takeYieldRequest());
    EXPECT_FALSE(sched::takeYieldRequest());
}

} // namespace
