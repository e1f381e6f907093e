// No-execute support: EFER.NXE is switched on only where the processor has
// it, and without it no page-table entry the kernel writes carries bit 63
// (which would then be a reserved bit that faults on use).
#include <gtest/gtest.h>

#include <vector>

#include "hal/cpu/msr.hpp"
#include "hal/cpu/nx.hpp"
#include "hal/mem/mmio.hpp"
#include "hal/mem/paging.hpp"
#include "tests/fakes/fake_hw.hpp"
#include "tests/support/sim_memory.hpp"

namespace {

using MsrWrites = std::vector<std::pair<uint32_t, uint64_t>>;
using namespace paging;

constexpr uint64_t EFER_LME_LMA = 0x500;
constexpr uint64_t EFER_NXE = 0x800;
constexpr uint32_t EDX_NX = 1u << 20;
// Long mode (29) and SYSCALL (11): present on every 64-bit processor.
constexpr uint32_t EDX_LM_SYSCALL = (1u << 29) | (1u << 11);

TEST(NxTest, EnableSetsNxeOnlyWhereTheProcessorReportsNoExecute) {
    struct Case {
        const char* what;
        uint32_t ext_max, ext1_edx;
        uint64_t efer_in;
        bool supported;
        MsrWrites writes;
    };
    const Case cases[] = {
        {"NX reported, NXE clear",
         0x80000008,
         EDX_NX | EDX_LM_SYSCALL,
         EFER_LME_LMA,
         true,
         {{msr::EFER, EFER_LME_LMA | EFER_NXE}}},
        {"NX reported, NXE already set",
         0x80000001,
         EDX_NX,
         EFER_LME_LMA | EFER_NXE,
         true,
         {{msr::EFER, EFER_LME_LMA | EFER_NXE}}},
        {"no NX", 0x80000008, EDX_LM_SYSCALL, EFER_LME_LMA, false, {}},
        // Leaf 0x80000001 is not listed: whatever it would answer is not asked.
        {"no extended feature leaf", 0x80000000, EDX_NX, EFER_LME_LMA, false, {}},
        {"no extended leaves at all", 0, EDX_NX, EFER_LME_LMA, false, {}},
    };
    for (const auto& c : cases) {
        fake::reset();
        fake::hw().cpuid_ext0 = {c.ext_max, 0, 0, 0};
        fake::hw().cpuid_ext1 = {0, 0, 0, c.ext1_edx};
        fake::hw().msrs[msr::EFER] = c.efer_in;
        EXPECT_EQ(nx::supported(), c.supported) << c.what;
        EXPECT_EQ(nx::enable(), c.supported) << c.what;
        EXPECT_EQ(fake::hw().msr_writes, c.writes) << c.what;
        EXPECT_EQ(fake::hw().msrs[msr::EFER], c.supported ? c.efer_in | EFER_NXE : c.efer_in)
            << c.what;
    }
}

class NoExecuteEntriesTest : public ::testing::Test {
  protected:
    mmtest::SimMemory mem{0x100000, 2 * mmtest::MIB};
    uint64_t root = 0;

    void SetUp() override {
        mmtest::freeFrames(0x100000, 16 * mmtest::PAGE);
        root = mmtest::zeroedFrame();
    }

    // Every entry on the way to `va`, the leaf included.
    std::vector<uint64_t> walk(uint64_t va) const {
        std::vector<uint64_t> entries;
        for (unsigned level = 4; level >= 1; --level)
            entries.push_back(mmtest::entryAt(root, va, level));
        return entries;
    }
};

TEST_F(NoExecuteEntriesTest, WithoutNoExecuteEntriesDropBitSixtyThreeAndKeepTheRest) {
    constexpr uint64_t USER_STACK_PAGE = 0x7FFFFFFF0000ull;
    paging::setNoExecute(false);

    // The local APIC page: the device flags without NX.
    const std::optional<uint64_t> apic = mmio::map(root, 0xFEE00000, 0x1000);
    ASSERT_TRUE(apic.has_value());
    EXPECT_EQ(mmtest::leafOf(root, *apic), 0xFEE0001Bu);

    // A user stack page: user and writable, not executable where NX exists.
    ASSERT_TRUE(map4k(root, USER_STACK_PAGE, 0x9000, PTE_USER | PTE_WRITE | PTE_NX).ok());
    EXPECT_EQ(mmtest::leafOf(root, USER_STACK_PAGE), 0x9007u);

    for (uint64_t va : {*apic, USER_STACK_PAGE})
        for (uint64_t e : walk(va))
            EXPECT_EQ(e & PTE_NX, 0u) << std::hex << va << ": " << e;

    // With NX, the same mappings keep the bit.
    paging::setNoExecute(true);
    ASSERT_TRUE(map4k(root, USER_STACK_PAGE, 0x9000, PTE_USER | PTE_WRITE | PTE_NX).ok());
    EXPECT_EQ(mmtest::leafOf(root, USER_STACK_PAGE), 0x8000000000009007u);
}

} // namespace
