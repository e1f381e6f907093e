/*
 * Checks the set-up of the SYSCALL entry against faked model-specific registers. gate::init()
 * writes them, gate::verify() judges their contents, and gate::startStage() either reports the
 * stub's address or panics. The tests spoil one register after init() to pin down which
 * differences verify() must catch. The fixture supplies a current CPU through GS_BASE and an EFER
 * already in long mode.
 */
#include <gtest/gtest.h>

#include <string>

#include "hal/cpu/cpuvars.hpp"
#include "hal/cpu/msr.hpp"
#include "kernel/orik/kelt/syscall/gate.hpp"
#include "tests/fakes/fake_hw.hpp"
#include "tests/support/hex.hpp"

namespace {

constexpr uint64_t EFER_LME_LMA_NXE = 0xD00;
// Bits 32-47 hold the SYSCALL code selector 0x08, which implies SS 0x10. Bits 48-63 hold the
// SYSRET base 0x10; a 64-bit return adds 8 for SS and 16 for CS, and with RPL 3 these are 0x1B and
// 0x23.
constexpr uint64_t STAR = 0x0010000800000000ull;
// RFLAGS bits cleared on entry: TF, IF, DF, NT and AC (0x100 + 0x200 + 0x400 + 0x4000 + 0x40000).
constexpr uint64_t FMASK = 0x44700;

uint64_t stub() { return reinterpret_cast<uint64_t>(&syscallEntry); }

using hexfmt::hex;

class GateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        for (uint32_t i = 0; i < cpuvars::MAX_CPUS; ++i)
            cpuvars::cpus[i].cpu_id = i;
        onCpu(0);
        // Long mode and NX are on long before the gate is set up.
        fake::hw().msrs[msr::EFER] = EFER_LME_LMA_NXE;
    }
    static void onCpu(uint32_t i) {
        fake::hw().msrs[msr::GS_BASE] = reinterpret_cast<uint64_t>(&cpuvars::cpus[i]);
    }
};

TEST_F(GateTest, InitProgramsTheFourRegistersInOrder) {
    gate::init();
    // EFER keeps the bits it had and gains SCE, bit 0. The whole write log is compared, so an
    // extra or reordered write fails.
    const std::vector<std::pair<uint32_t, uint64_t>> want = {{msr::EFER, EFER_LME_LMA_NXE | 1},
                                                             {msr::STAR, STAR},
                                                             {msr::LSTAR, stub()},
                                                             {msr::FMASK, FMASK}};
    EXPECT_EQ(fake::hw().msr_writes, want);
    EXPECT_EQ(gate::entryAddress(), stub());
    EXPECT_TRUE(gate::verify());
}

TEST_F(GateTest, VerifyRejectsEveryMismatchThatMatters) {
    struct Case {
        const char* what;
        uint32_t reg;
        uint64_t value;
        bool ok;
    };
    const Case cases[] = {
        {"SCE cleared", msr::EFER, EFER_LME_LMA_NXE, false},
        {"other EFER bits differ", msr::EFER, 1, true},
        {"STAR low half is not compared", msr::STAR, STAR | 0xDEADBEEF, true},
        {"SYSCALL selector", msr::STAR, 0x0010001000000000ull, false},
        {"SYSRET base", msr::STAR, 0x0018000800000000ull, false},
        {"STAR zero", msr::STAR, 0, false},
        {"LSTAR one byte off", msr::LSTAR, stub() + 1, false},
        {"LSTAR zero", msr::LSTAR, 0, false},
        {"FMASK zero", msr::FMASK, 0, false},
    };
    for (const auto& c : cases) {
        fake::reset();
        onCpu(0);
        fake::hw().msrs[msr::EFER] = EFER_LME_LMA_NXE;
        gate::init();
        fake::hw().msrs[c.reg] = c.value;
        EXPECT_EQ(gate::verify(), c.ok) << c.what;
    }
    // FMASK must read back whole: any one of its 64 bits flipped fails.
    for (uint32_t bit = 0; bit < 64; ++bit) {
        // Repeated per bit to undo the previous flip, so that a single bit is wrong at a time.
        gate::init();
        fake::hw().msrs[msr::FMASK] = FMASK ^ (1ull << bit);
        EXPECT_FALSE(gate::verify()) << "FMASK bit " << bit;
    }
}

TEST_F(GateTest, StartStageReportsTheStubOrStops) {
    gate::startStage();
    EXPECT_EQ(fake::hw().serial(), "[orik] syscall: gate armed, lstAr=" + hex(stub()) + "\r\n");

    // A processor on which SCE does not stick.
    fake::reset();
    onCpu(0);
    // Bit 0 of EFER does not take the write, so the check after init() finds SCE clear.
    fake::hw().msr_dead_bits[msr::EFER] = 1;
    EXPECT_THROW(gate::startStage(), fake::Halted);
    EXPECT_EQ(fake::hw().serial(), "[orik] PANIC: syscall: gate 自检失败\r\n");
}

TEST_F(GateTest, SyscallFromRingZeroStopsTheKernel) {
    EXPECT_THROW(kernelSyscallTrap(), fake::Halted);
    EXPECT_EQ(fake::hw().serial(), "[orik] PANIC: syscall: SYSCALL 在 ring 0 执行（编程错误）\r\n");
    EXPECT_FALSE(fake::hw().interrupts_enabled);
}

} // namespace
