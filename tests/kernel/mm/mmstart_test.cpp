/*
 * Drives the memory stages of start-up one after another on 2 MiB of simulated RAM and compares
 * the text each leaves on the serial line. The stages build on each other: the direct map and
 * frame source come first, then the frame list from the memory map, then the heap cut from that
 * list, then the kernel address space. Two further cases feed maps on which the heap cannot be
 * built and expect a panic.
 */
#include <gtest/gtest.h>

#include <string>

#include "kernel/orik/kelt/mm/mmstart.hpp"
#include "tests/support/hex.hpp"
#include "tests/support/sim_memory.hpp"

namespace {

using mmtest::PAGE;
using mmtest::region;

using hexfmt::hex;

// The memory stages of start-up, run in order as kmain runs them, judged by
// what reaches the serial line.
class MmStartTest : public ::testing::Test {
  protected:
    mmtest::SimMemory mem{0x100000, 2 * mmtest::MIB};
    // Backs facts.memmap, so it has to live as long as the facts do.
    std::vector<bootfacts::MemoryRegion> map;
    bootfacts::BootFacts facts;

    void SetUp() override {
        facts.hhdm_offset = hhdm::getOffset();
        // Reset by the stages under test: they must set it back themselves.
        hhdm::setOffset(0);
        paging::setFrameAllocator(nullptr);
    }
    void useMap(std::vector<bootfacts::MemoryRegion> m) {
        map = std::move(m);
        facts.memmap = map;
    }
    std::string takeSerial() {
        std::string s = fake::hw().serial();
        // Emptied after reading, so each check sees only what the latest stage printed.
        fake::hw().port_writes.clear();
        return s;
    }
};

TEST_F(MmStartTest, StagesEightToElevenReportInOrder) {
    useMap({region(0x100000, PAGE, bootfacts::MemoryKind::reserved), region(0x101000, 100 * PAGE)});
    mmstart::directMapAndFrameSource(facts);
    EXPECT_EQ(hhdm::getOffset(), facts.hhdm_offset);
    EXPECT_EQ(takeSerial(), "");

    mmstart::physicalFrames(facts);
    EXPECT_EQ(takeSerial(), "[orik] pmm: 100 pages free\r\n");

    mmstart::bootstrapHeap();
    EXPECT_EQ(takeSerial(), "[orik] heap: bootstrap bump online (256 KiB)\r\n");
    // 256 KiB of heap is 64 frames of 4 KiB, and 100 - 64 = 36.
    EXPECT_EQ(pmm::freeCount(), 36u);

    const uint64_t root = mmtest::zeroedFrame();
    // The low bit set here must be masked off: the report shows the bare root.
    fake::hw().cr3 = root | 0x8;
    mmstart::kernelAddressSpace();
    EXPECT_EQ(takeSerial(), "[orik] vmm: kernel aspace online, cr3=" + hex(root) +
                                " hhdm=" + hex(facts.hhdm_offset) + "\r\n");

    // The paging layer now takes its tables from the frame allocator.
    const uint64_t before = pmm::freeCount();
    ASSERT_TRUE(paging::map4k(root, 0x400000, 0x5000, paging::PTE_USER).ok());
    // Below the empty root this address needs one new table at each of three levels.
    EXPECT_EQ(pmm::freeCount(), before - 3);
}

TEST_F(MmStartTest, NoUsableMemoryReportsZeroThenTheHeapPanics) {
    useMap({region(0x100000, 128 * PAGE, bootfacts::MemoryKind::reserved)});
    mmstart::directMapAndFrameSource(facts);
    mmstart::physicalFrames(facts);
    EXPECT_EQ(takeSerial(), "[orik] pmm: 0 pages free\r\n");
    EXPECT_THROW(mmstart::bootstrapHeap(), fake::Halted);
    EXPECT_EQ(takeSerial(), "[orik] PANIC: bootstrap heap: no contiguous region\r\n");
}

TEST_F(MmStartTest, FragmentedMemoryStopsTheKernelAtTheHeap) {
    // The frame between the two regions is missing, so 126 frames are free but no 64 of them are
    // consecutive.
    useMap({region(0x100000, 63 * PAGE), region(0x100000 + 64 * PAGE, 63 * PAGE)});
    mmstart::directMapAndFrameSource(facts);
    mmstart::physicalFrames(facts);
    EXPECT_EQ(takeSerial(), "[orik] pmm: 126 pages free\r\n");
    EXPECT_THROW(mmstart::bootstrapHeap(), fake::Halted);
    EXPECT_EQ(takeSerial(), "[orik] PANIC: bootstrap heap: no contiguous region\r\n");
}

} // namespace
