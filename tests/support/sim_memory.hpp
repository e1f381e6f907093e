// Simulated physical memory for the memory modules: an aligned host buffer
// that the direct map points at, so pmm, paging, vmm and uaccess run over it
// unchanged. Each test makes its own; making one also puts every memory
// module (and the fake machine) back to its start-up state.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "boot/handoff/bootfacts.hpp"
#include "hal/mem/hhdm.hpp"
#include "hal/mem/mmio.hpp"
#include "hal/mem/paging.hpp"
#include "kernel/orik/kelt/mm/heap.hpp"
#include "kernel/orik/kelt/mm/pmm.hpp"
#include "kernel/orik/kelt/mm/vmm.hpp"
#include "tests/fakes/fake_hw.hpp"

namespace mmtest {

constexpr uint64_t PAGE = 4096;
constexpr uint64_t MIB = 1024 * 1024;
// Frames hold this until something writes them, so code that forgets to
// clear a table reads garbage rather than a lucky zero.
constexpr uint8_t GARBAGE = 0xA5;

class SimMemory {
  public:
    // RAM at physical [base, base + size); size a multiple of 2 MiB.
    SimMemory(uint64_t base, uint64_t size) : base_(base), size_(size) {
        buf_ = static_cast<uint8_t*>(std::aligned_alloc(2 * MIB, size));
        std::memset(buf_, GARBAGE, size);
        fake::reset();
        hhdm::setOffset(reinterpret_cast<uint64_t>(buf_) - base);
        pmm::init({});
        heap::reset();
        paging::setFrameAllocator(&pmm::allocFrame);
        paging::setNoExecute(true);
        vmm::init(); // CR3 reads 0 on the fresh fake: no kernel space yet
        mmio::reset();
    }
    ~SimMemory() {
        hhdm::setOffset(0);
        std::free(buf_);
    }
    SimMemory(const SimMemory&) = delete;
    SimMemory& operator=(const SimMemory&) = delete;

    uint64_t base() const { return base_; }
    uint64_t frame(uint64_t i) const { return base_ + i * PAGE; }
    uint64_t frames() const { return size_ / PAGE; }

  private:
    uint64_t base_;
    uint64_t size_;
    uint8_t* buf_;
};

inline bootfacts::MemoryRegion region(uint64_t base, uint64_t len,
                                      bootfacts::MemoryKind kind = bootfacts::MemoryKind::usable) {
    return {base, len, kind};
}

// Hands the frame allocator the frames of [base, base + len) and no others,
// as a boot whose one usable region that is would.
inline void freeFrames(uint64_t base, uint64_t len) {
    const bootfacts::MemoryRegion map[] = {region(base, len)};
    pmm::init(map);
}

// Addresses of `count` frames from `first` upwards.
inline std::vector<uint64_t> frameRun(uint64_t first, uint64_t count) {
    std::vector<uint64_t> v;
    for (uint64_t i = 0; i < count; ++i)
        v.push_back(first + i * PAGE);
    return v;
}

inline std::vector<uint64_t> concat(std::vector<uint64_t> a, const std::vector<uint64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Takes every frame off the list, in list order. Bounded, so a list tied into
// a cycle fails the test instead of hanging it.
inline std::vector<uint64_t> drain(uint64_t limit = 1 << 16) {
    std::vector<uint64_t> out;
    while (out.size() < limit) {
        const auto f = pmm::allocFrame();
        if (!f)
            break;
        out.push_back(*f);
    }
    return out;
}

// A zeroed frame from the allocator, for a top-level table.
inline uint64_t zeroedFrame() {
    const uint64_t f = *pmm::allocFrame();
    std::memset(hhdm::at<uint8_t>(f), 0, PAGE);
    return f;
}

// A zeroed top-level table at 0x100000 (where the tests' simulated RAM
// starts) with `frames` free frames after it for the tables and pages mapped
// below it.
inline uint64_t rootWithFrames(uint64_t frames) {
    freeFrames(0x100000, (frames + 1) * PAGE);
    return zeroedFrame();
}

inline paging::PageTable& table(uint64_t phys) { return *paging::tableAt(phys); }

// The first address of the kernel half, where the direct map begins: the
// first address past the user half in canonical form (2^47 itself has the
// same level-4 index, but a walk refuses it as not canonical).
constexpr uint64_t KERNEL_HALF = 0xFFFF800000000000ull;

// The kernel's address space as the boot path leaves it, cut down to the
// page that lies just past the user half: the kernel half's first page
// (the direct map's, physical 0 on the machine) mapped kernel-only and
// writable to `frame`. Loaded in CR3 for vmm, so that every space vmm
// creates shares it, as every real one does. Its root; 0 when a table
// could not be had.
inline uint64_t bootKernelHalf(uint64_t frame) {
    const uint64_t root = zeroedFrame();
    if (!paging::map4k(root, KERNEL_HALF, frame, paging::PTE_WRITE | paging::PTE_NX).ok())
        return 0;
    fake::hw().cr3 = root;
    vmm::init();
    return root;
}

// The test's own walk to the level-1 entry for `va`, without creating
// anything: absent when a level on the way is missing.
inline std::optional<uint64_t> leafOf(uint64_t root, uint64_t va) {
    uint64_t t = root;
    for (unsigned level = 4; level > 1; --level) {
        const uint64_t e = table(t).entry[paging::indexAt(va, level)];
        if (!(e & paging::PTE_PRESENT))
            return std::nullopt;
        t = e & paging::PTE_ADDR_MASK;
    }
    return table(t).entry[paging::indexAt(va, 1)];
}

// The entry at `level` on the way to `va` (4 = PML4), present levels assumed.
inline uint64_t& entryAt(uint64_t root, uint64_t va, unsigned level) {
    uint64_t t = root;
    for (unsigned l = 4; l > level; --l)
        t = table(t).entry[paging::indexAt(va, l)] & paging::PTE_ADDR_MASK;
    return table(t).entry[paging::indexAt(va, level)];
}

} // namespace mmtest
