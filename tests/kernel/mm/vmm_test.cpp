/*
 * Exercises address spaces on simulated page tables: adopting the kernel's top-level table from
 * CR3, creating spaces that share its upper half, mapping pages in them and switching between
 * them. Most cases first call bootKernelSpace, which fills the kernel table with recognisable
 * entries and runs vmm::init, since creating a space needs a kernel table to copy from. The number
 * of free frames is chosen per case, so that both frame use and running out can be checked.
 */
#include <gtest/gtest.h>

#include "hal/mem/mmio.hpp"
#include "kernel/orik/kelt/mm/vmm.hpp"
#include "tests/support/sim_memory.hpp"

namespace {

using namespace paging;
using mmtest::leafOf;
using mmtest::PAGE;
using mmtest::table;

class VmmTest : public ::testing::Test {
  protected:
    mmtest::SimMemory mem{0x100000, 2 * mmtest::MIB};
    uint64_t kernel_root = 0;

    // A kernel top-level table whose every entry is distinct, loaded in CR3.
    void bootKernelSpace(uint64_t frames, uint64_t cr3_low_bits = 0) {
        // The count is what stays free once the root itself is taken: with 4, creating one space
        // leaves 3.
        kernel_root = mmtest::rootWithFrames(frames);
        // Entry i names frame 0x1000000 + i * PAGE, so an entry copied to the wrong index is
        // noticed. These frames lie outside the simulated RAM and must not be walked; cases that
        // map for real clear the entries they need first.
        for (uint64_t i = 0; i < ENTRIES; ++i)
            table(kernel_root).entry[i] = (0x1000000 + i * PAGE) | PTE_PRESENT | PTE_WRITE;
        fake::hw().cr3 = kernel_root | cr3_low_bits;
        vmm::init();
    }
};

TEST_F(VmmTest, InitTakesTheTableFromCr3AndEmptiesTheWindow) {
    for (uint64_t low_bits : {0x0ull, 0x18ull, 0xFFFull}) {
        bootKernelSpace(4, low_bits);
        EXPECT_EQ(vmm::kernelSpace().pml4_phys, kernel_root) << low_bits;
    }
    // A clean root for the window's own tables.
    const uint64_t root = mmtest::zeroedFrame();
    ASSERT_EQ(mmio::map(root, 0xFEE00000, PAGE), mmio::WINDOW_BASE);
    fake::hw().cr3 = root;
    vmm::init();
    // Getting the window's first address a second time shows that init forgot the earlier mapping.
    EXPECT_EQ(mmio::map(root, 0xFEC00000, PAGE), mmio::WINDOW_BASE);
}

TEST_F(VmmTest, ANewSpaceSharesExactlyTheKernelHalf) {
    bootKernelSpace(4);
    const auto as = vmm::createAddressSpace();
    ASSERT_TRUE(as);
    // A new space costs one frame, its top-level table; the kernel's lower tables are shared, not
    // copied.
    EXPECT_EQ(pmm::freeCount(), 3u);
    ASSERT_NE(as->pml4_phys, kernel_root);
    const PageTable& fresh = table(as->pml4_phys);
    for (uint64_t i = 0; i < ENTRIES; ++i) {
        // The kernel table's lower entries are filled too, so the zeros expected here show that
        // they were left out on purpose.
        const uint64_t want = i < vmm::KERNEL_PML4_START ? 0 : table(kernel_root).entry[i];
        ASSERT_EQ(fresh.entry[i], want) << i;
    }
    // A snapshot: a kernel entry changed later does not show up.
    table(kernel_root).entry[300] = 0;
    EXPECT_NE(fresh.entry[300], 0u);
}

TEST_F(VmmTest, KernelMappingsUnderASharedEntryReachEverySpace) {
    bootKernelSpace(8);
    table(kernel_root).entry[511] = 0; // built for real below
    const uint64_t kva = 0xFFFFFFFF90000000ull;
    ASSERT_TRUE(map4k(kernel_root, kva, 0x5000, PTE_WRITE).ok());
    const auto as = vmm::createAddressSpace();
    ASSERT_TRUE(as);
    // The new space was made before this mapping. It sees the page because its copy of entry 511
    // points at the same lower tables, to which this call only adds a leaf.
    ASSERT_TRUE(map4k(kernel_root, kva + PAGE, 0x6000, PTE_WRITE).ok());
    EXPECT_EQ(leafOf(as->pml4_phys, kva + PAGE), 0x6000u | PTE_WRITE | PTE_PRESENT);
}

TEST_F(VmmTest, UserPagesGoOnlyIntoTheirOwnSpace) {
    bootKernelSpace(8);
    // Cleared so that a user mapping written into the kernel's table by mistake would stand out in
    // the loop at the end.
    for (uint64_t i = 0; i < vmm::KERNEL_PML4_START; ++i)
        table(kernel_root).entry[i] = 0;
    const auto as = vmm::createAddressSpace();
    ASSERT_TRUE(as);
    const uint64_t va = 0x3FFFFFFFF000ull;
    ASSERT_TRUE(vmm::mapPage(*as, va, 0x7000, PTE_USER | PTE_WRITE | PTE_NX).ok());
    EXPECT_EQ(leafOf(as->pml4_phys, va), 0x7000u | PTE_USER | PTE_WRITE | PTE_NX | PTE_PRESENT);
    for (uint64_t i = 0; i < vmm::KERNEL_PML4_START; ++i)
        ASSERT_EQ(table(kernel_root).entry[i], 0u) << i;
}

TEST_F(VmmTest, APagesMappingIsReadAndItsFlagsChangedInASpaceThatIsNotRunning) {
    bootKernelSpace(8);
    const auto as = vmm::createAddressSpace();
    ASSERT_TRUE(as);
    const uint64_t va = 0x400000;
    EXPECT_FALSE(vmm::pageMapping(*as, va));
    ASSERT_TRUE(vmm::mapPage(*as, va, 0x7000, PTE_USER | PTE_NX).ok());
    // The offset 0x123 within the page is dropped: the answer is the frame's base.
    const auto found = vmm::pageMapping(*as, va + 0x123);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->phys, 0x7000u);
    EXPECT_EQ(found->flags, PTE_PRESENT | PTE_USER | PTE_NX);
    EXPECT_EQ(fake::hw().cr3, kernel_root) << "read without switching";

    ASSERT_TRUE(vmm::setPageFlags(*as, va, PTE_USER | PTE_WRITE).ok());
    // The flags are replaced, not merged: no-execute is gone, while the present bit and the frame
    // are kept.
    EXPECT_EQ(vmm::pageMapping(*as, va)->flags, PTE_PRESENT | PTE_USER | PTE_WRITE);
    EXPECT_EQ(vmm::pageMapping(*as, va)->phys, 0x7000u);
    // The neighbouring page shares the page table but has no leaf, and changing flags must not
    // create one.
    EXPECT_EQ(vmm::setPageFlags(*as, va + PAGE, PTE_USER).error(), Error::MapFailed);

    // A 2 MiB page has no 4 KiB mapping to report.
    mmtest::entryAt(as->pml4_phys, va, 2) = 0x200000 | PTE_PRESENT | PTE_USER | PTE_LARGE;
    EXPECT_FALSE(vmm::pageMapping(*as, va));
}

TEST_F(VmmTest, NoFrameNoSpace) {
    bootKernelSpace(0);
    EXPECT_FALSE(vmm::createAddressSpace());
    // The only frame goes to the top-level table, leaving none for the tables that mapPage needs
    // below it.
    bootKernelSpace(1);
    const auto as = vmm::createAddressSpace();
    ASSERT_TRUE(as);
    EXPECT_EQ(vmm::mapPage(*as, 0x400000, 0x7000, PTE_USER).error(), Error::MapFailed);
}

TEST_F(VmmTest, SwitchingLoadsCr3AndRefusesTheEmptySpace) {
    bootKernelSpace(2);
    const auto as = vmm::createAddressSpace();
    ASSERT_TRUE(as);
    vmm::switchTo(*as);
    EXPECT_EQ(fake::hw().cr3, as->pml4_phys);
    vmm::switchTo(vmm::kernelSpace());
    EXPECT_EQ(fake::hw().cr3, kernel_root);
    EXPECT_THROW(vmm::switchTo(vmm::AddressSpace{0}), fake::Trapped);
    // The refusal comes before CR3 is written, so the old space stays current.
    EXPECT_EQ(fake::hw().cr3, kernel_root);
}

TEST_F(VmmTest, CreatingASpaceBeforeInitIsABug) {
    // The fresh fake reads CR3 as 0: there is no kernel half to copy.
    EXPECT_THROW((void)vmm::createAddressSpace(), fake::Trapped);
}

} // namespace
