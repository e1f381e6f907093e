/*
 * Tests the four-level page-table code: mapping one page or a range, and changing the flags of an
 * existing leaf. Each test starts from a zeroed root and a known number of free frames, so the
 * drop in pmm::freeCount() tells how many tables a call created. The entries are then read
 * straight from simulated memory to check addresses and flag bits. The allocator hook and the
 * no-execute switch are set apart from any root, and tests that need other settings change them
 * after the setup.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "hal/mem/paging.hpp"
#include "tests/support/sim_memory.hpp"

namespace {

using namespace paging;
using mmtest::entryAt;
using mmtest::leafOf;
using mmtest::PAGE;
using mmtest::table;

constexpr uint64_t GIB = 1ull << 30;
// Table indices from the PML4 down are 0, 0, 2, 0 here and 511, 510, 128, 0 for KERNEL_VA, so the
// two addresses share no table below the root.
constexpr uint64_t USER_VA = 0x400000;
constexpr uint64_t KERNEL_VA = 0xFFFFFFFF90000000ull;

class PagingTest : public ::testing::Test {
  protected:
    mmtest::SimMemory mem{0x100000, 4 * mmtest::MIB};
    uint64_t root = 0;

    // `frames` free frames after a zeroed root table.
    void withFrames(uint64_t frames) { root = mmtest::rootWithFrames(frames); }
};

TEST_F(PagingTest, TablesAreCreatedOnceAndOnlyWhereMissing) {
    struct Case {
        const char* what;
        uint64_t va1, va2;
        // Counts the levels at which the second address leaves the path of the first. USER_VA +
        // GIB shares only the PDPT, so it needs a directory and a page table: 2.
        uint64_t new_tables; // for the second mapping
    };
    const Case cases[] = {
        {"same page again", USER_VA, USER_VA, 0},
        {"next page, same page table", USER_VA, USER_VA + PAGE, 0},
        {"next 2 MiB: one page table", USER_VA, USER_VA + 0x200000, 1},
        {"next 1 GiB: directory and page table", USER_VA, USER_VA + GIB, 2},
        {"next 512 GiB: all three", USER_VA, USER_VA + 512 * GIB, 3},
        {"kernel half, then the lower half", KERNEL_VA, USER_VA, 3},
    };
    for (const auto& c : cases) {
        withFrames(16);
        ASSERT_TRUE(map4k(root, c.va1, 0x5000, PTE_WRITE).ok()) << c.what;
        EXPECT_EQ(pmm::freeCount(), 16u - 3) << c.what;
        ASSERT_TRUE(map4k(root, c.va2, 0x6000, PTE_WRITE).ok()) << c.what;
        EXPECT_EQ(pmm::freeCount(), 16u - 3 - c.new_tables) << c.what;
        EXPECT_EQ(leafOf(root, c.va2), 0x6000u | PTE_WRITE | PTE_PRESENT) << c.what;
        // When both addresses are equal the second mapping has replaced the leaf, so 0x5000 is no
        // longer there to find.
        if (c.va1 != c.va2)
            EXPECT_EQ(leafOf(root, c.va1), 0x5000u | PTE_WRITE | PTE_PRESENT) << c.what;
    }
}

TEST_F(PagingTest, NewTablesAreZeroedAndCarryTheUserBitOfTheMapping) {
    struct Case {
        uint64_t flags;
        // 0x3 is present and writable, 0x7 adds user. Tables are writable even for a read-only
        // mapping, which leaves the restriction to the leaf; cache and no-execute bits go into the
        // leaf only.
        uint64_t table_bits; // low bits of each intermediate entry
        uint64_t leaf;
    };
    const Case cases[] = {
        {PTE_WRITE | PTE_PWT | PTE_PCD | PTE_NX, 0x3, 0x800000000000001Bull},
        {PTE_USER | PTE_WRITE | PTE_NX, 0x7, 0x8000000000000007ull},
        {PTE_USER, 0x7, 0x5},
    };
    for (const auto& c : cases) {
        withFrames(3);
        ASSERT_TRUE(map4k(root, USER_VA, 0x7000, c.flags).ok());
        // The entry at one level points to the table of the level below, hence the index for level
        // - 1 when skipping the slot in use.
        for (unsigned level = 4; level > 1; --level) {
            const uint64_t e = entryAt(root, USER_VA, level);
            EXPECT_EQ(e & ~PTE_ADDR_MASK, c.table_bits) << level;
            // Every other entry of the new table reads zero, not old contents.
            const PageTable& t = table(e & PTE_ADDR_MASK);
            for (uint64_t i = 0; i < ENTRIES; ++i)
                if (i != indexAt(USER_VA, level - 1))
                    ASSERT_EQ(t.entry[i], 0u) << level << " " << i;
        }
        EXPECT_EQ(entryAt(root, USER_VA, 1), c.leaf | 0x7000);
    }
}

TEST_F(PagingTest, AUserMappingAddsOnlyTheUserBitToExistingEntries) {
    struct Case {
        // Access needs the user bit at every level, so a user mapping below an existing kernel
        // entry has to add it there. The other bits must survive, because they also apply to
        // whatever else is mapped under that entry.
        uint64_t existing_bits; // on the present PML4 entry
        uint64_t flags;
        uint64_t after_bits;
    };
    const Case cases[] = {
        {PTE_PRESENT | PTE_WRITE, PTE_USER, PTE_PRESENT | PTE_WRITE | PTE_USER},
        // Read-only stays read-only.
        {PTE_PRESENT, PTE_USER | PTE_WRITE, PTE_PRESENT | PTE_USER},
        {PTE_PRESENT | PTE_WRITE | PTE_NX, PTE_USER, PTE_PRESENT | PTE_WRITE | PTE_USER | PTE_NX},
        // A kernel mapping never takes the user bit away.
        {PTE_PRESENT | PTE_USER, PTE_WRITE, PTE_PRESENT | PTE_USER},
        {PTE_PRESENT | PTE_WRITE, PTE_WRITE, PTE_PRESENT | PTE_WRITE},
    };
    for (const auto& c : cases) {
        withFrames(3);
        // Takes one of the three frames for the table that is already present, which leaves
        // exactly two for the directory and the page table.
        const uint64_t pdpt = mmtest::zeroedFrame();
        table(root).entry[indexAt(USER_VA, 4)] = pdpt | c.existing_bits;
        ASSERT_TRUE(map4k(root, USER_VA, 0x8000, c.flags).ok());
        EXPECT_EQ(table(root).entry[indexAt(USER_VA, 4)], pdpt | c.after_bits);
        // Only the two missing levels were created.
        EXPECT_EQ(pmm::freeCount(), 0u);
    }
}

TEST_F(PagingTest, AWalkNeverDescendsThroughALargePage) {
    struct Case {
        const char* what;
        unsigned level; // where the large entry sits
        uint64_t large_entry;
    };
    // The large pages name a zeroed frame, so a walk that wrongly took one
    // for a table would go on and succeed.
    constexpr uint64_t PAGE_FRAME = 0x200000;
    const Case cases[] = {
        {"1 GiB page", 3, PAGE_FRAME | PTE_PRESENT | PTE_WRITE | PTE_LARGE},
        {"2 MiB page", 2, PAGE_FRAME | PTE_PRESENT | PTE_WRITE | PTE_LARGE},
        {"2 MiB page, user", 2, PAGE_FRAME | PTE_PRESENT | PTE_USER | PTE_LARGE},
        {"large bit without present", 2, PAGE_FRAME | PTE_LARGE},
    };
    for (const auto& c : cases) {
        withFrames(8);
        std::memset(hhdm::at<uint8_t>(PAGE_FRAME), 0, PAGE);
        // Maps a neighbour 256 MiB away. It shares the PDPT and the directory with USER_VA but not
        // the directory slot, so the entries at levels 3 and 2 can be reached and overwritten
        // below.
        ASSERT_TRUE(map4k(root, USER_VA + 0x10000000, 0x1000, PTE_WRITE).ok()) << c.what;
        uint64_t& slot = entryAt(root, USER_VA, c.level);
        slot = c.large_entry;
        const uint64_t before = pmm::freeCount();
        const Status s = map4k(root, USER_VA, 0x9000, PTE_USER | PTE_WRITE);
        ASSERT_FALSE(s.ok()) << c.what;
        EXPECT_EQ(s.error(), Error::MapFailed) << c.what;
        // The refused entry must not even gain the user bit, though the request asked for a user
        // mapping. The case without the present bit must not be taken for an empty slot and filled
        // with a new table.
        EXPECT_EQ(slot, c.large_entry) << c.what;
        EXPECT_EQ(pmm::freeCount(), before) << c.what;
    }
}

TEST_F(PagingTest, SetLeafFlagsChangesOnlyAnExistingLeafsFlags) {
    withFrames(8);
    ASSERT_TRUE(map4k(root, USER_VA, 0x9000, PTE_USER | PTE_NX).ok());
    const uint64_t tables = pmm::freeCount();
    // The new flags replace the old ones: no-execute goes away because it is not passed again,
    // while the address is kept and the present bit is added without being asked for.
    ASSERT_TRUE(setLeafFlags(root, USER_VA, PTE_USER | PTE_WRITE).ok());
    EXPECT_EQ(leafOf(root, USER_VA), 0x9000u | PTE_USER | PTE_WRITE | PTE_PRESENT);
    // With no-execute switched off, the bit is dropped from the flags and the call still succeeds.
    // The switch is turned on again afterwards because it is not tied to this root.
    setNoExecute(false);
    ASSERT_TRUE(setLeafFlags(root, USER_VA, PTE_USER | PTE_NX).ok());
    EXPECT_EQ(leafOf(root, USER_VA), 0x9000u | PTE_USER | PTE_PRESENT) << "NX dropped as in map4k";
    setNoExecute(true);

    // Nothing is created and nothing else is touched when there is no leaf.
    const uint64_t pde = entryAt(root, USER_VA, 2);
    // Three ways to have no leaf: an empty slot in an existing page table, an empty PDPT slot, and
    // an empty PML4 slot.
    for (const uint64_t va : {USER_VA + PAGE, USER_VA + GIB, KERNEL_VA})
        EXPECT_EQ(setLeafFlags(root, va, PTE_USER).error(), Error::MapFailed) << std::hex << va;
    EXPECT_EQ(pmm::freeCount(), tables);
    EXPECT_EQ(entryAt(root, USER_VA, 2), pde);
    // A large page is no 4 KiB leaf either, so setLeafFlags refuses it and leaves the entry as it
    // was.
    entryAt(root, USER_VA, 2) = 0x200000 | PTE_PRESENT | PTE_LARGE;
    EXPECT_EQ(setLeafFlags(root, USER_VA, PTE_USER).error(), Error::MapFailed);
    EXPECT_EQ(entryAt(root, USER_VA, 2), 0x200000 | PTE_PRESENT | PTE_LARGE);
}

TEST_F(PagingTest, RunningOutOfFramesFailsAndKeepsTheTablesMadeSoFar) {
    for (uint64_t frames : {0u, 1u, 2u}) {
        withFrames(frames);
        const Status s = map4k(root, USER_VA, 0xA000, PTE_USER);
        ASSERT_FALSE(s.ok()) << frames;
        EXPECT_EQ(s.error(), Error::MapFailed);
        // Tables made before the failure are not given back: with two frames, the PDPT and the
        // directory stay linked and the page table is the one missing.
        EXPECT_EQ(pmm::freeCount(), 0u);
        EXPECT_EQ((table(root).entry[indexAt(USER_VA, 4)] & PTE_PRESENT) != 0, frames >= 1);
        if (frames == 2)
            EXPECT_TRUE(entryAt(root, USER_VA, 3) & PTE_PRESENT);
    }
    // Three frames are exactly enough for a first mapping, one for each level below the root.
    withFrames(3);
    EXPECT_TRUE(map4k(root, USER_VA, 0xA000, PTE_USER).ok());
}

TEST_F(PagingTest, WithoutAFrameAllocatorNothingIsCreated) {
    withFrames(3);
    // The three free frames would do for this mapping, so the failure comes from the missing
    // allocator alone, and the count stays at 3.
    setFrameAllocator(nullptr);
    EXPECT_EQ(map4k(root, USER_VA, 0xA000, PTE_USER).error(), Error::MapFailed);
    EXPECT_EQ(pmm::freeCount(), 3u);
    EXPECT_EQ(table(root).entry[indexAt(USER_VA, 4)], 0u);
}

TEST_F(PagingTest, MapRangeStopsAtTheFirstFailure) {
    struct Case {
        const char* what;
        uint64_t va, size, frames;
        bool ok;
        // The pages before the failure stay mapped. Starting at 0x200000 - PAGE, the first page
        // takes the last slot of one page table and the second needs another; with three frames
        // that table cannot be made, so one page is mapped.
        uint64_t mapped; // pages, from va up
    };
    const Case cases[] = {
        {"three pages in one table", USER_VA, 3 * PAGE, 3, true, 3},
        {"a partial last page counts", USER_VA, 2 * PAGE + 1, 3, true, 3},
        {"empty range", USER_VA, 0, 0, true, 0},
        {"crossing into a new page table", 0x200000 - PAGE, 3 * PAGE, 4, true, 3},
        {"crossing with no frame for the second table", 0x200000 - PAGE, 3 * PAGE, 3, false, 1},
    };
    for (const auto& c : cases) {
        withFrames(c.frames);
        const Status s = mapRange(root, c.va, 0x20000, c.size, PTE_WRITE);
        EXPECT_EQ(s.ok(), c.ok) << c.what;
        // Looks at four pages, one more than any case maps, to catch a range that runs too far.
        for (uint64_t i = 0; i < 4; ++i) {
            // The result is empty when a table on the way is missing, so it has to be tested
            // before it is read.
            const auto leaf = leafOf(root, c.va + i * PAGE);
            const bool mapped = leaf && (*leaf & PTE_PRESENT);
            EXPECT_EQ(mapped, i < c.mapped) << c.what << " page " << i;
            if (mapped)
                EXPECT_EQ(*leaf & PTE_ADDR_MASK, 0x20000 + i * PAGE) << c.what;
        }
    }
}

TEST_F(PagingTest, MisalignedAddressesAndAddressBitsInFlagsTrap) {
    withFrames(3);
    struct Case {
        uint64_t va, phys, flags;
    };
    const Case cases[] = {
        {USER_VA + 8, 0x1000, PTE_WRITE},
        {USER_VA, 0x1008, PTE_WRITE},
        {USER_VA, 1ull << 52, PTE_WRITE},
        {USER_VA, 0x1000, 0x1000 | PTE_WRITE},
    };
    for (const auto& c : cases)
        EXPECT_THROW((void)map4k(root, c.va, c.phys, c.flags), fake::Trapped) << std::hex << c.va;
    // The checks run before any table is made, so a trapped call uses up no frame.
    EXPECT_EQ(pmm::freeCount(), 3u);
}

} // namespace
