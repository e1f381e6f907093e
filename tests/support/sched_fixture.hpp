// A scheduler over simulated RAM: a frame allocator, the bootstrap heap, a
// local APIC, the bootstrap processor's per-CPU block and the interrupt
// dispatcher, all fresh for each test. Task switches end in the fake
// cpuResumeAndIret, which throws the frame it was asked to resume.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "hal/cpu/frame.hpp"
#include "kernel/orik/kelt/sched/sched.hpp"
#include "tests/support/hex.hpp"
#include "tests/support/sim_memory.hpp"

namespace schedtest {

using Words = std::array<uint64_t, frame::SAVED_WORDS>;

constexpr uint64_t USER_ENTRY = 0x401000;
constexpr uint64_t USER_STACK_TOP = 0x7FFFFFFFE000ull;

using hexfmt::hex;

class SchedFixture : public ::testing::Test {
  protected:
    mmtest::SimMemory mem{0x100000, 2 * mmtest::MIB};
    uint64_t kernel_root = 0;

    void SetUp() override;
    void TearDown() override;

    // sched::init, its output and the machine's logs then cleared.
    void initSched();
    // A user task with its own (made-up) address space root; its tid.
    uint32_t spawn(uint64_t entry = USER_ENTRY);
    // The address space root spawn gives task `tid`.
    static uint64_t rootOf(uint32_t tid) { return 0x40000000ull + tid * 0x1000; }

    // Delivers an interrupt at `vector` through the dispatcher with a fresh
    // frame standing for the running task's context. The frame switched to,
    // if the handler switched; nullopt when it returned.
    std::optional<uint64_t*> interrupt(uint8_t vector);
    std::optional<uint64_t*> tick() { return interrupt(sched::TIMER_VECTOR); }
    // sched::exitCurrent, which never returns: the frame switched to.
    uint64_t* exitCurrent(uint64_t code);

    // Checks what a switch must leave behind: the resumed frame is the
    // current task's, its stack is installed for both entry paths and its
    // address space (or the kernel's) was loaded once.
    void expectSwitchedTo(uint64_t* resumed, const char* what);

    static std::string serial() { return fake::hw().serial(); }
    static void clearLogs();

  private:
    std::deque<Words> frames_; // stable addresses for every frame handed out
};

} // namespace schedtest
