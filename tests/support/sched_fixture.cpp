/*
 * Brings the scheduler up over simulated memory and drives it from tests. Setup resets the
 * modules, builds a kernel root and local APIC, then readies the first per-CPU block. A test then
 * calls initSched, spawns tasks and forces switches by interrupt or exit. Those switches surface
 * as a thrown fake::Resumed, whose frame goes to expectSwitchedTo.
 */
#include "tests/support/sched_fixture.hpp"

#include "hal/cpu/cpu.hpp"
#include "hal/cpu/cpuvars.hpp"
#include "hal/cpu/gdt.hpp"
#include "hal/cpu/msr.hpp"
#include "hal/entry/entry.hpp"
#include "hal/intr/lapic.hpp"
#include "tests/support/cpu_test_support.hpp"

namespace schedtest {

void SchedFixture::SetUp() {
    fake::reset();
    sched::reset();
    heap::reset();
    mmio::reset();
    lapic::reset();
    cputest::reset();
    // 400 of the 512 simulated frames go to the allocator; the heap, the root table and the APIC
    // mapping come after this because they need it.
    mmtest::freeFrames(0x100000, 400 * mmtest::PAGE);
    ASSERT_TRUE(heap::init());
    kernel_root = mmtest::zeroedFrame();
    // CR3 must hold the root before vmm::init, which takes the kernel's space from it.
    fake::hw().cr3 = kernel_root;
    vmm::init();
    fake::hw().msrs[lapic::MSR_APIC_BASE] = 0xFEE00900;
    ASSERT_TRUE(lapic::init(kernel_root).has_value());

    CpuVars& bsp = cpuvars::cpus[0];
    // The block is global and outlives a test, so stale stack tops are zeroed lest they satisfy
    // expectSwitchedTo.
    bsp.cpu_id = 0;
    bsp.kernel_rsp = 0;
    bsp.tss.setRsp0(0);
    fake::hw().msrs[msr::GS_BASE] = reinterpret_cast<uint64_t>(&bsp);
    fake::hw().interrupt_entry = &cpuExcHandler;
    clearLogs();
}

void SchedFixture::TearDown() {
    cputest::reset();
    sched::reset();
}

void SchedFixture::clearLogs() {
    auto& hw = fake::hw();
    hw.port_writes.clear();
    hw.mmio_writes.clear();
    hw.cr3_writes.clear();
    hw.resumes.clear();
    hw.fx_ops.clear();
}

void SchedFixture::initSched() {
    sched::init();
    clearLogs();
}

uint32_t SchedFixture::spawn(uint64_t entry) {
    // The slot is looked up first because the root derives from the tid: slot 1 gets 0x40001000.
    const auto slot = sched::findFreeSlot();
    EXPECT_TRUE(slot.has_value());
    const auto r = sched::spawnUser(entry, USER_STACK_TOP, {rootOf(slot.value_or(0))});
    EXPECT_TRUE(r.ok()) << errorName(r.error()).ptr;
    return r.ok() ? r.value() : 0;
}

std::optional<uint64_t*> SchedFixture::interrupt(uint8_t vector) {
    Words& w = frames_.emplace_back();
    w.fill(0x5A5A5A5A5A5A5A5Aull);
    w[frame::SLOT_VECTOR] = vector;
    try {
        cpuExcHandler(reinterpret_cast<Frame*>(w.data()));
    } catch (const fake::Resumed& r) {
        return r.frame;
    }
    return std::nullopt;
}

uint64_t* SchedFixture::exitCurrent(uint64_t code) {
    try {
        sched::exitCurrent(code);
    } catch (const fake::Resumed& r) {
        return r.frame;
    }
    ADD_FAILURE() << "exitCurrent returned";
    return nullptr;
}

void SchedFixture::expectSwitchedTo(uint64_t* resumed, const char* what) {
    const sched::Task& t = *sched::currentTask();
    EXPECT_EQ(reinterpret_cast<uint64_t>(resumed), t.frame_base) << what;
    EXPECT_EQ(t.state, sched::State::running) << what;
    EXPECT_EQ(t.quantum_left, sched::QUANTUM) << what;
    const uint64_t top = reinterpret_cast<uint64_t>(t.stack) + t.stack_len;
    EXPECT_EQ(cpu::kernelRsp0(), top) << what;
    EXPECT_EQ(cpuvars::kernelStack(cpuvars::current()), top) << what;
    const uint64_t root = t.aspace.pml4_phys != 0 ? t.aspace.pml4_phys : kernel_root;
    // Compares the whole log, so earlier CR3 writes must be cleared before the switch under test.
    EXPECT_EQ(fake::hw().cr3_writes, std::vector<uint64_t>{root}) << what;
}

} // namespace schedtest
