// Descriptor encodings, the per-CPU block and the bootstrap processor's
// start-up report, judged through the fake machine.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "hal/cpu/cpu.hpp"
#include "hal/cpu/cpuvars.hpp"
#include "hal/cpu/gdt.hpp"
#include "hal/cpu/idt.hpp"
#include "hal/cpu/msr.hpp"
#include "tests/fakes/fake_hw.hpp"
#include "tests/support/cpu_test_support.hpp"

namespace {

using Image = std::array<uint8_t, 10>;

uint64_t addr(const void* p) { return reinterpret_cast<uint64_t>(p); }

// The ten bytes that the processor's table register holds for this limit and base, as an array
// that EXPECT_EQ can compare and print.
Image image(uint16_t limit, uint64_t base) {
    Image out;
    gdt::fillTableBytes(out.data(), limit, base);
    return out;
}

// Copies ten bytes from a raw pointer, which must have that many readable.
Image image(const uint8_t* bytes) {
    Image out;
    std::memcpy(out.data(), bytes, out.size());
    return out;
}

// What a TSS descriptor says, decoded field by field (SDM 3A 7.2.3).
struct DecodedTss {
    uint64_t base;
    uint32_t limit;
    uint8_t access;
    uint8_t flags;
};
// The base is scattered: bits 16-39 of `lo` give its low 24 bits, bits 56-63 the next eight, and
// `hi` the upper half. For lo 0x560089789abc0067 and hi 0x1234 the parts are 0x789abc, 0x56 and
// 0x1234, so the base is 0x0000123456789abc. The shift drops the upper half of `hi`, so a wrong
// value there does not show here.
DecodedTss decodeTss(uint64_t lo, uint64_t hi) {
    return {((lo >> 16) & 0xFFFFFF) | ((lo >> 56) & 0xFF) << 24 | hi << 32,
            static_cast<uint32_t>((lo & 0xFFFF) | ((lo >> 48) & 0xF) << 16),
            static_cast<uint8_t>(lo >> 40), static_cast<uint8_t>((lo >> 52) & 0xF)};
}

TEST(GdtEncoding, TssDescriptorCarriesAllSixtyFourBaseBits) {
    struct Case {
        uint64_t base, lo, hi;
    };
    // Base 0xffffffff80123456 puts 0x123456 at bits 16-39 of the first word, 0x80 in its top byte
    // and 0xffffffff in the second. Whole words are compared, so the reserved upper half of the
    // second must be zero too.
    const Case cases[] = {
        {0, 0x0000890000000067ull, 0},
        {0xffffffff80123456ull, 0x8000891234560067ull, 0x00000000ffffffffull},
        {0x0000123456789abcull, 0x560089789abc0067ull, 0x0000000000001234ull},
        {0xfedcba9876543210ull, 0x7600895432100067ull, 0x00000000fedcba98ull},
    };
    for (const auto& c : cases) {
        uint64_t words[2] = {};
        gdt::fillTssDescriptor(words, c.base);
        EXPECT_EQ(words[0], c.lo) << std::hex << c.base;
        EXPECT_EQ(words[1], c.hi) << std::hex << c.base;
    }
}

TEST(GdtEncoding, TableImageIsLimitThenBaseLittleEndian) {
    struct Case {
        uint16_t limit;
        uint64_t base;
        Image bytes;
    };
    // The limit is the table's size less one: seven 8-byte entries give 56 - 1 = 0x37.
    const Case cases[] = {
        {0x0037,
         0xffffffff80abcdefull,
         {0x37, 0x00, 0xef, 0xcd, 0xab, 0x80, 0xff, 0xff, 0xff, 0xff}},
        {0x0fff,
         0x0000000000001000ull,
         {0xff, 0x0f, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {0xa55a,
         0x0123456789abcdefull,
         {0x5a, 0xa5, 0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(image(c.limit, c.base), c.bytes) << std::hex << c.base;
}

TEST(GdtEncoding, BuildForFillsEachProcessorsOwnTable) {
    for (uint32_t i = 0; i < cpuvars::MAX_CPUS; ++i) {
        CpuVars& c = cpuvars::cpus[i];
        gdt::buildFor(c);
        // Null, kernel code, kernel data, user data, user code. User data comes before user code
        // because SYSRET derives SS and CS from one base in that order.
        const uint64_t fixed[5] = {0, 0x00AF9A000000FFFFull, 0x00CF92000000FFFFull,
                                   0x00CFF2000000FFFFull, 0x00AFFA000000FFFFull};
        for (int e = 0; e < 5; ++e)
            EXPECT_EQ(c.gdt[e], fixed[e]) << "cpu " << i << " entry " << e;
        // A 64-bit TSS descriptor is 16 bytes long, so it takes entries 5 and 6.
        DecodedTss d = decodeTss(c.gdt[5], c.gdt[6]);
        EXPECT_EQ(d.base, addr(&c.tss)) << "cpu " << i;
        // The TSS is 104 bytes long, so its limit is 103. Access 0x89 is a present, available TSS;
        // loading the task register would turn it into the busy type 0x8B, but buildFor has not
        // loaded it.
        EXPECT_EQ(d.limit, 103u);
        EXPECT_EQ(d.access, 0x89);
        EXPECT_EQ(d.flags, 0);
        EXPECT_EQ(image(c.gdtr), image(0x37, addr(&c.gdt[0]))) << "cpu " << i;
    }
}

class CpuInit : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        cputest::reset();
    }
};

TEST_F(CpuInit, InitPerCpuLoadsTheBlockOfThatProcessor) {
    for (uint32_t idx : {0u, 5u, 7u}) {
        // A fresh machine for each processor; otherwise the table-load count below would add up
        // over the rounds.
        fake::reset();
        cpu::initPerCpu(idx);
        CpuVars& c = cpuvars::cpus[idx];
        const auto& hw = fake::hw();
        // Stacks grow down, so the top is the address just past the array. RSP0 and IST1 both
        // start there until setKernelRsp0 gives RSP0 another stack.
        const uint64_t ist1_top = addr(&c.ist1[0]) + sizeof c.ist1;

        EXPECT_EQ(c.cpu_id, idx);
        EXPECT_EQ(c.tss.rsp0(), ist1_top);
        EXPECT_EQ(c.tss.ist1(), ist1_top);
        // An offset of 104 lies beyond the TSS limit of 103, which means there is no I/O
        // permission bitmap.
        EXPECT_EQ(c.tss.ioBitmapOffset(), 104);
        EXPECT_EQ(hw.gdtr, image(0x37, addr(&c.gdt[0])));
        // A selector is the entry number times eight: the TSS at entry 5 gives 0x28, kernel code
        // at 1 gives 0x08 and kernel data at 2 gives 0x10.
        EXPECT_EQ(hw.tr, 0x28);
        EXPECT_EQ(hw.cs, 0x08);
        EXPECT_EQ(hw.ds, 0x10);
        EXPECT_EQ(hw.es, 0x10);
        EXPECT_EQ(hw.ss, 0x10);
        EXPECT_EQ(hw.fs, 0); // null: no descriptor of the report gets touched
        EXPECT_EQ(hw.gs, 0);
        EXPECT_EQ(hw.idt_loads, 1u);
        EXPECT_EQ(hw.idtr, image(idt::idtrImage()));
        // The segment load zeroes the GS base in the fake, as on the machine:
        // these survive only when written after it.
        EXPECT_EQ(msr::rdmsr(msr::GS_BASE), addr(&c));
        // The map's at() throws on a missing key, so presence is asserted first.
        ASSERT_TRUE(hw.msrs.count(msr::KERNEL_GS_BASE));
        EXPECT_EQ(hw.msrs.at(msr::KERNEL_GS_BASE), 0u);
        EXPECT_EQ(cpuvars::currentId(), idx);
        EXPECT_TRUE(gdt::verifyLoaded());
        EXPECT_EQ(cpu::kernelRsp0(), ist1_top);
    }
}

TEST_F(CpuInit, KernelRsp0ChangesOnlyTheRunningProcessorsRsp0) {
    // Both calls run on the one fake machine. The last leaves the GS base at block 3, which makes
    // 3 the running processor for setKernelRsp0, a call that takes no index.
    cpu::initPerCpu(1);
    cpu::initPerCpu(3);
    const uint64_t ist1_top_1 = addr(&cpuvars::cpus[1].ist1[0]) + cpuvars::IST1_SIZE;
    const uint64_t ist1_top_3 = addr(&cpuvars::cpus[3].ist1[0]) + cpuvars::IST1_SIZE;
    cpu::setKernelRsp0(0xffff800000123000ull);
    EXPECT_EQ(cpu::kernelRsp0(), 0xffff800000123000ull);
    EXPECT_EQ(cpuvars::cpus[3].tss.rsp0(), 0xffff800000123000ull);
    EXPECT_EQ(cpuvars::cpus[3].tss.ist1(), ist1_top_3);
    EXPECT_EQ(cpuvars::cpus[1].tss.rsp0(), ist1_top_1);
    EXPECT_EQ(cpuvars::cpus[3].tss.ioBitmapOffset(), 104);
}

// The system-call entry's stack slot holds the top less the 8-byte skew, and
// gives every top back exactly, wrap-around included; each block its own.
TEST_F(CpuInit, KernelStackKeepsTheSkewedTopInEachBlock) {
    CpuVars& c0 = cpuvars::cpus[0];
    // Top 8 is stored as 0, and top 0 wraps to 0xFFFFFFFFFFFFFFF8; adding 8 wraps back to the same
    // top.
    const uint64_t tops[] = {0xFFFF800000104000ull, 0x10, 8, 0, 0xFFFFFFFFFFFFFFF0ull};
    for (uint64_t top : tops) {
        cpuvars::setKernelStack(c0, top);
        EXPECT_EQ(c0.kernel_rsp, top - 8) << top;
        EXPECT_EQ(cpuvars::kernelStack(c0), top) << top;
    }
    cpuvars::setKernelStack(cpuvars::cpus[2], 0xFFFF800000208000ull);
    EXPECT_EQ(cpuvars::cpus[2].kernel_rsp, 0xFFFF800000207FF8ull);
    // Block 0 still holds the loop's last top less 8, so the write to block 2 did not reach it.
    EXPECT_EQ(c0.kernel_rsp, 0xFFFFFFFFFFFFFFE8ull);
    EXPECT_EQ(cpuvars::kernelStack(c0), 0xFFFFFFFFFFFFFFF0ull);
}

TEST_F(CpuInit, IndexBeyondTheTableIsFatal) {
    // MAX_CPUS is the first index past the table. The trap must come before any table load or MSR
    // write, as the checks below show.
    EXPECT_THROW(cpu::initPerCpu(cpuvars::MAX_CPUS), fake::Trapped);
    EXPECT_EQ(fake::hw().gdt_loads, 0u);
    EXPECT_TRUE(fake::hw().msr_writes.empty());
}

TEST_F(CpuInit, BspReportShowsTheLoadedTable) {
    cpu::initBsp();
    EXPECT_EQ(fake::hw().idt_loads, 2u); // idt.init, then the per-CPU load
    cpu::reportBsp();
    EXPECT_EQ(fake::hw().serial(),
              "[orik] cpu: gdt/idt/tss ready\r\n"
              "[orik] cpu: gdt kcode=0x00af9a000000ffff ucode=0x00affa000000ffff "
              "udata=0x00cff2000000ffff limit=0x0000000000000037\r\n");
    gdt::Snapshot s = gdt::snapshot();
    EXPECT_EQ(s.base, addr(&cpuvars::cpus[0].gdt[0]));
    EXPECT_EQ(s.limit, 0x37);
}

TEST_F(CpuInit, ForeignGdtrStopsTheStartUp) {
    // The limit stays at the right 0x37 in every case, so it is the base alone that must fail the
    // check, and it must match exactly: eight bytes into the own table is refused too.
    const uint64_t foreign[] = {
        0x0000000000001000ull,              // a boot path's table
        addr(&cpuvars::cpus[1].gdt[0]),     // another processor's table
        addr(&cpuvars::cpus[0].gdt[0]) + 8, // inside, but not at, our own
    };
    for (uint64_t base : foreign) {
        fake::reset();
        cpu::initBsp();
        // Replaced after initBsp, which loads the right table; reportBsp must judge what the
        // register holds now.
        fake::hw().gdtr = image(0x37, base);
        EXPECT_FALSE(gdt::verifyLoaded()) << std::hex << base;
        EXPECT_THROW(cpu::reportBsp(), fake::Halted);
        EXPECT_EQ(fake::hw().serial(), "[orik] PANIC: cpu: GDTR 未指向本内核 GDT\r\n");
        EXPECT_FALSE(fake::hw().interrupts_enabled);
    }
}

} // namespace
