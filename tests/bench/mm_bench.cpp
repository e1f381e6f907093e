// Costs of the memory modules over simulated physical memory: building the
// frame list (linear in frames), taking a frame, bumping the heap, mapping a
// page into fresh and into existing tables, and checking a user range.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "boot/handoff/bootfacts.hpp"
#include "hal/mem/hhdm.hpp"
#include "hal/mem/paging.hpp"
#include "kernel/orik/kelt/mm/heap.hpp"
#include "kernel/orik/kelt/mm/pmm.hpp"
#include "kernel/orik/kelt/mm/uaccess.hpp"
#include "tests/fakes/fake_hw.hpp"

namespace {

constexpr uint64_t PAGE = 4096;
constexpr uint64_t MIB = 1024 * 1024;
constexpr uint64_t PHYS_BASE = 0x100000;

// RAM at physical [PHYS_BASE, PHYS_BASE + size), every page already touched
// so page faults of the host do not land in the measurement.
class SimRam {
  public:
    explicit SimRam(uint64_t size) : size_(size) {
        buf_ = static_cast<uint8_t*>(std::aligned_alloc(2 * MIB, size));
        std::memset(buf_, 0, size);
        hhdm::setOffset(reinterpret_cast<uint64_t>(buf_) - PHYS_BASE);
        paging::setFrameAllocator(&pmm::allocFrame);
        heap::reset();
    }
    ~SimRam() { std::free(buf_); }
    SimRam(const SimRam&) = delete;
    SimRam& operator=(const SimRam&) = delete;

    void freeAll() {
        const bootfacts::MemoryRegion map[] = {{PHYS_BASE, size_, bootfacts::MemoryKind::usable}};
        pmm::init(map);
    }
    uint64_t frames() const { return size_ / PAGE; }

  private:
    uint64_t size_;
    uint8_t* buf_;
};

uint64_t zeroedFrame() {
    const uint64_t f = *pmm::allocFrame();
    std::memset(hhdm::at<uint8_t>(f), 0, PAGE);
    return f;
}

// Time per frame: the counter is frames per iteration, shown inverted.
benchmark::Counter perFrame(uint64_t frames) {
    return benchmark::Counter(static_cast<double>(frames),
                              benchmark::Counter::kIsIterationInvariantRate |
                                  benchmark::Counter::kInvert);
}

void BM_PmmInit(benchmark::State& state) {
    SimRam ram(static_cast<uint64_t>(state.range(0)) * MIB);
    for (auto _ : state) {
        ram.freeAll();
        benchmark::DoNotOptimize(pmm::freeCount());
    }
    state.counters["per_frame"] = perFrame(ram.frames());
    state.counters["frames"] = static_cast<double>(ram.frames());
}
BENCHMARK(BM_PmmInit)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_PmmAllocFrame(benchmark::State& state) {
    SimRam ram(64 * MIB);
    ram.freeAll();
    for (auto _ : state) {
        auto f = pmm::allocFrame();
        if (!f) [[unlikely]] {
            state.PauseTiming();
            ram.freeAll();
            state.ResumeTiming();
            f = pmm::allocFrame();
        }
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_PmmAllocFrame);

void BM_HeapAlloc(benchmark::State& state) {
    SimRam ram(2 * MIB);
    const auto len = static_cast<size_t>(state.range(0));
    auto refill = [&] {
        ram.freeAll();
        heap::reset();
        if (!heap::init())
            state.SkipWithError("no heap");
    };
    refill();
    for (auto _ : state) {
        auto p = heap::alloc(len, 16);
        if (!p) [[unlikely]] {
            state.PauseTiming();
            refill();
            state.ResumeTiming();
            p = heap::alloc(len, 16);
        }
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_HeapAlloc)->Arg(16);

// Every mapping 512 GiB apart: the third, second and first level tables are
// all new (three frames taken and cleared per page).
void BM_Map4kFreshTables(benchmark::State& state) {
    SimRam ram(8 * MIB);
    constexpr uint64_t USER_SLOTS = 256;
    uint64_t root = 0;
    uint64_t slot = USER_SLOTS;
    for (auto _ : state) {
        if (slot == USER_SLOTS) [[unlikely]] {
            state.PauseTiming();
            ram.freeAll();
            root = zeroedFrame();
            slot = 0;
            state.ResumeTiming();
        }
        const uint64_t va = slot++ << 39;
        benchmark::DoNotOptimize(paging::map4k(root, va, 0x5000, paging::PTE_USER).ok());
    }
}
BENCHMARK(BM_Map4kFreshTables);

// All 512 pages of one existing page table, over and over.
void BM_Map4kExistingTables(benchmark::State& state) {
    SimRam ram(2 * MIB);
    ram.freeAll();
    const uint64_t root = zeroedFrame();
    const uint64_t base = 0x400000;
    if (!paging::map4k(root, base, 0x5000, paging::PTE_USER).ok())
        state.SkipWithError("no tables");
    uint64_t i = 0;
    for (auto _ : state) {
        const uint64_t va = base + (i++ & (paging::ENTRIES - 1)) * PAGE;
        benchmark::DoNotOptimize(paging::map4k(root, va, 0x5000, paging::PTE_USER).ok());
    }
}
BENCHMARK(BM_Map4kExistingTables);

void BM_ValidateRead(benchmark::State& state) {
    SimRam ram(2 * MIB);
    ram.freeAll();
    const uint64_t root = zeroedFrame();
    const uint64_t base = 0x400000;
    const auto pages = static_cast<uint64_t>(state.range(0));
    if (!paging::mapRange(root, base, 0x200000, pages * PAGE, paging::PTE_USER | paging::PTE_WRITE)
             .ok())
        state.SkipWithError("no tables");
    fake::hw().cr3 = root;
    for (auto _ : state)
        benchmark::DoNotOptimize(uaccess::validateRead(base, pages * PAGE));
    state.counters["per_page"] = perFrame(pages);
}
BENCHMARK(BM_ValidateRead)->Arg(1)->Arg(64);

} // namespace

BENCHMARK_MAIN();
