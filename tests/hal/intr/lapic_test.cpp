/*
 * Drives the local APIC code against fake MSRs, MMIO registers, CPUID and serial output, with page
 * tables in simulated memory. A test seeds the fake hardware, calls into lapic, and compares the
 * writes that were recorded; these are ordered lists, so sequence counts as much as value. The
 * register operations work only after a successful init, which provides the mapped base they write
 * through.
 */
#include <gtest/gtest.h>

#include "hal/intr/lapic.hpp"
#include "tests/support/lapic_fixture.hpp"

namespace {

using timetest::APIC_MSR;
using timetest::WINDOW;
using MmioWrites = std::vector<std::pair<uint64_t, uint32_t>>;
using MsrWrites = std::vector<std::pair<uint32_t, uint64_t>>;

class LapicTest : public timetest::LapicFixture {};

TEST_F(LapicTest, InitEnablesTheApicAndMapsItsPage) {
    struct Case {
        const char* what;
        uint64_t msr_in;
        // Expected MSR writes, in order. The first case lists a write although the value stays the
        // same, so init has to write the MSR even when the APIC is already enabled.
        MsrWrites msr_out;
        uint64_t phys;
        // The ID is the top byte of this register: 0x03000000 gives 3, and 0x01FFFFFF gives 1
        // because the lower 24 bits are dropped.
        uint32_t id_reg;
        uint8_t id;
    };
    const Case cases[] = {
        {"enabled bootstrap processor",
         0xFEE00900,
         {{APIC_MSR, 0xFEE00900}},
         0xFEE00000,
         0x00000000,
         0},
        {"disabled: enable bit set",
         0xFEE00100,
         {{APIC_MSR, 0xFEE00900}},
         0xFEE00000,
         0x03000000,
         3},
        {"relocated page", 0xFEC01000, {{APIC_MSR, 0xFEC01800}}, 0xFEC01000, 0xFF000000, 255},
        {"high half ignored for the base",
         0xF0FEE00900ull,
         {{APIC_MSR, 0xF0FEE00900ull}},
         0xFEE00000,
         0x01FFFFFF,
         1},
        // x2APIC left on: disabled first, then enabled in xAPIC mode.
        {"x2APIC mode left on",
         0xFEE00D00,
         {{APIC_MSR, 0xFEE00100}, {APIC_MSR, 0xFEE00900}},
         0xFEE00000,
         0x02000000,
         2},
    };
    for (const auto& c : cases) {
        // A new root for each case, so the leaf checked below comes from this init and not from
        // the case before.
        withFrames(8);
        fake::hw().msrs[APIC_MSR] = c.msr_in;
        fake::hw().mmio32[WINDOW + 0x20] = c.id_reg;
        const std::optional<lapic::Info> info = lapic::init(root);
        ASSERT_TRUE(info.has_value()) << c.what;
        EXPECT_EQ(info->phys, c.phys) << c.what;
        EXPECT_EQ(info->virt, WINDOW) << c.what;
        EXPECT_EQ(info->id, c.id) << c.what;
        EXPECT_EQ(lapic::baseVirt(), WINDOW) << c.what;
        EXPECT_EQ(fake::hw().msr_writes, c.msr_out) << c.what;
        // The register page answers only with xAPIC mode on: EN set, EXTD clear.
        EXPECT_EQ(fake::hw().msrs[APIC_MSR] & 0xC00, 0x800u) << c.what;
        // Software enable with spurious vector 0xFF, and nothing else.
        EXPECT_EQ(fake::hw().mmio_writes, (MmioWrites{{WINDOW + 0xF0, 0x1FF}})) << c.what;
        const std::optional<uint64_t> leaf = mmtest::leafOf(root, WINDOW);
        ASSERT_TRUE(leaf.has_value()) << c.what;
        EXPECT_EQ(*leaf & paging::PTE_ADDR_MASK, c.phys) << c.what;
        EXPECT_TRUE(*leaf & paging::PTE_PCD) << c.what;
    }
}

TEST_F(LapicTest, AFailedMappingLeavesTheRegistersUntouched) {
    withFrames(0); // no frame for any table below the root
    fake::hw().msrs[APIC_MSR] = 0xFEE00900;
    EXPECT_FALSE(lapic::init(root).has_value());
    EXPECT_TRUE(fake::hw().mmio_writes.empty());
    // A base of 0 stands for no mapping. With it sendEoi has to trap, since a write at offset 0xB0
    // would land on virtual address 0xB0.
    EXPECT_EQ(lapic::baseVirt(), 0u);
    // Using the registers now is a bug, caught before any access.
    EXPECT_THROW(lapic::sendEoi(), fake::Trapped);
    EXPECT_TRUE(fake::hw().mmio_writes.empty());
}

TEST_F(LapicTest, StartStageReportsOrStops) {
    fake::hw().msrs[APIC_MSR] = 0xFEE00900;
    fake::hw().mmio32[WINDOW + 0x20] = 0x02000000;
    lapic::startStage(root);
    EXPECT_EQ(fake::hw().serial(),
              "[orik] lapic: online @ phys=0x00000000fee00000 virt=0xffffff0000000000 id=2\r\n");

    // Without frames the tables cannot be built, and startStage has to halt instead of returning.
    // The expected text is the panic line alone, without the online line of the first half.
    withFrames(0);
    fake::hw().msrs[APIC_MSR] = 0xFEE00900;
    EXPECT_THROW(lapic::startStage(root), fake::Halted);
    EXPECT_EQ(fake::hw().serial(), "[orik] PANIC: lapic: MMIO 映射失败\r\n");
}

// The CPUID check has to come before init: the empty write lists and the zero base show that
// startStage halted without enabling or mapping anything.
TEST_F(LapicTest, AProcessorWithoutAnApicStopsBeforeTouchingOne) {
    // CPUID leaf 1 without EDX bit 9: the base MSR does not exist (it reads
    // 0 here), and "its page" would be RAM page 0.
    fake::hw().cpuid_leaf1.edx &= ~(1u << 9);
    EXPECT_FALSE(lapic::present());
    EXPECT_THROW(lapic::startStage(root), fake::Halted);
    EXPECT_EQ(fake::hw().serial(), "[orik] PANIC: lapic: 处理器没有本地 APIC\r\n");
    EXPECT_TRUE(fake::hw().msr_writes.empty());
    EXPECT_TRUE(fake::hw().mmio_writes.empty());
    EXPECT_EQ(lapic::baseVirt(), 0u);

    // Bit 9 alone, with the other EDX bits clear, is enough for present().
    fake::hw().cpuid_leaf1.edx = 1u << 9;
    EXPECT_TRUE(lapic::present());
}

TEST_F(LapicTest, RegisterOperationsWriteTheDocumentedValues) {
    struct Case {
        const char* what;
        void (*op)();
        // The count at 0x380 is written last because that write starts the timer, so divider and
        // mode must already be set. 0x0001003F has mask bit 16 set, so the calibration run raises
        // no interrupt; 0x00020020 selects periodic mode with bit 17 and vector 0x20.
        MmioWrites writes;
    };
    const Case cases[] = {
        {"eoi", [] { lapic::sendEoi(); }, {{WINDOW + 0xB0, 0}}},
        {"enable", [] { lapic::enableLocal(); }, {{WINDOW + 0xF0, 0x1FF}}},
        {"count for calibration",
         [] { lapic::startCounting(0xFFFFFFFF); },
         {{WINDOW + 0x3E0, 3}, {WINDOW + 0x320, 0x0001003F}, {WINDOW + 0x380, 0xFFFFFFFF}}},
        {"periodic tick",
         [] { lapic::startPeriodic(625000); },
         {{WINDOW + 0x3E0, 3}, {WINDOW + 0x320, 0x00020020}, {WINDOW + 0x380, 625000}}},
    };
    initApic();
    for (const auto& c : cases) {
        // Drops the writes of init and of the previous case, so the comparison sees one operation
        // only.
        fake::hw().mmio_writes.clear();
        c.op();
        EXPECT_EQ(fake::hw().mmio_writes, c.writes) << c.what;
    }
    fake::hw().mmio32[WINDOW + 0x390] = 12345;
    fake::hw().mmio32[WINDOW + 0x20] = 0xAB123456;
    EXPECT_EQ(lapic::timerCurrent(), 12345u);
    EXPECT_EQ(lapic::id(), 0xAB);
}

} // namespace
