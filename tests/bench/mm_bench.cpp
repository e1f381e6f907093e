// Costs of the memory modules over simulated physical memory: building the
// frame list (linear in frames), taking a frame, bumping the heap, mapping a
// page into fresh and into existing tables, and checking a user range.
#include <benchmark/benchmark.h>

#include "kernel/orik/kelt/mm/uaccess.hpp"
#include "tests/support/sim_memory.hpp"

namespace {

using mmtest::MIB;
using mmtest::PAGE;
using mmtest::zeroedFrame;

// RAM at physical 1 MiB; making it writes every page, so page faults of the
// host do not land in the measurement.
class SimRam : public mmtest::SimMemory {
  public:
    explicit SimRam(uint64_t size) : SimMemory(0x100000, size) {}

    // Every frame on the free list again.
    void freeAll() const { mmtest::freeFrames(base(), frames() * PAGE); }
};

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

constexpr uint64_t USER_BASE = 0x400000;

// Every frame free again, then a fresh space with `pages` pages from
// USER_BASE mapped to `phys` onwards; its root. A benchmark without its
// tables is skipped.
uint64_t freshSpace(benchmark::State& state, const SimRam& ram, uint64_t phys, uint64_t pages,
                    uint64_t flags) {
    ram.freeAll();
    const uint64_t root = zeroedFrame();
    if (!paging::mapRange(root, USER_BASE, phys, pages * PAGE, flags).ok())
        state.SkipWithError("no tables");
    return root;
}

// All 512 pages of one existing page table, over and over.
void BM_Map4kExistingTables(benchmark::State& state) {
    SimRam ram(2 * MIB);
    const uint64_t root = freshSpace(state, ram, 0x5000, 1, paging::PTE_USER);
    uint64_t i = 0;
    for (auto _ : state) {
        const uint64_t va = USER_BASE + (i++ & (paging::ENTRIES - 1)) * PAGE;
        benchmark::DoNotOptimize(paging::map4k(root, va, 0x5000, paging::PTE_USER).ok());
    }
}
BENCHMARK(BM_Map4kExistingTables);

void BM_ValidateRead(benchmark::State& state) {
    SimRam ram(2 * MIB);
    const auto pages = static_cast<uint64_t>(state.range(0));
    fake::hw().cr3 = freshSpace(state, ram, 0x200000, pages, paging::PTE_USER | paging::PTE_WRITE);
    for (auto _ : state)
        benchmark::DoNotOptimize(uaccess::validateRead(USER_BASE, pages * PAGE));
    state.counters["per_page"] = perFrame(pages);
}
BENCHMARK(BM_ValidateRead)->Arg(1)->Arg(64);

} // namespace

BENCHMARK_MAIN();
