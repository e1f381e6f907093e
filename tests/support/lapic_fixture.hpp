// A kernel address space over simulated RAM for the local APIC and timer
// tests, with a fresh APIC and TSC state.
#pragma once

#include "hal/intr/lapic.hpp"
#include "hal/time/tsc.hpp"
#include "tests/support/sim_memory.hpp"

namespace timetest {

constexpr uint64_t WINDOW = 0xFFFFFF0000000000ull; // first MMIO window address
constexpr uint64_t APIC_MSR = 0x1B;

class LapicFixture : public ::testing::Test {
  protected:
    mmtest::SimMemory mem{0x100000, 2 * mmtest::MIB};
    uint64_t root = 0;

    void SetUp() override {
        lapic::reset();
        tsc::reset();
        withFrames(8);
    }

    // A fresh machine and a root table with `frames` frames left for tables.
    void withFrames(uint64_t frames) {
        fake::reset();
        mmio::reset();
        lapic::reset();
        root = mmtest::rootWithFrames(frames);
    }

    // init on an APIC at 0xFEE00000, its log of writes cleared afterwards.
    void initApic() {
        fake::hw().msrs[APIC_MSR] = 0xFEE00900;
        ASSERT_TRUE(lapic::init(root).has_value());
        fake::hw().mmio_writes.clear();
        fake::hw().port_writes.clear();
    }
};

} // namespace timetest
