// Cost of eager relocation per symbol relocation: a program with 1,000
// GLOB_DAT and JUMP_SLOT entries, each against its own name, linked with
// four libraries of 500 defined symbols each, relocated with the linear
// search of every object and with the symbol index (whose building, once
// per walk, is counted in). Names are random lower-case words, so they
// part early as real ones do.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "kernel/orik/kelt/elf/dynlink.hpp"
#include "kernel/orik/kelt/elf/elf64_load.hpp"
#include "tests/support/object_builder.hpp"
#include "tests/support/sim_memory.hpp"

namespace {

constexpr int LIBRARIES = 4;
constexpr int LIBRARY_SYMBOLS = 500;
constexpr int RELOCATIONS = 1000;
constexpr uint64_t PROGRAM_BASE = 0x400000;
constexpr uint64_t LIBRARY_BASE = 0x10000000;
constexpr uint64_t SPACING = 0x1000000;

// The linked program, built once.
class Linked {
  public:
    Linked() {
        mmtest::freeFrames(0x100000, 14 * mmtest::MIB);
        aspace_.pml4_phys = mmtest::zeroedFrame();
        dynlink::reset();
        std::mt19937 rng(7);
        auto word = [&] {
            std::string w;
            const int len = 6 + static_cast<int>(rng() % 11);
            for (int i = 0; i < len; ++i)
                w += static_cast<char>('a' + rng() % 26);
            return w;
        };
        std::vector<std::vector<std::string>> names(LIBRARIES);
        std::vector<objects::Contents> libraries(LIBRARIES);
        for (int k = 0; k < LIBRARIES; ++k)
            for (int i = 0; i < LIBRARY_SYMBOLS; ++i) {
                names[k].push_back(word() + "_" + std::to_string(k * LIBRARY_SYMBOLS + i));
                libraries[k].symbols.push_back({names[k].back(), 0x100u + 16 * i});
            }
        objects::Contents program;
        for (uint32_t r = 0; r < RELOCATIONS; ++r) {
            const auto& from = names[rng() % LIBRARIES];
            program.symbols.push_back({from[rng() % from.size()], 0, false});
            (r % 2 ? program.jmprels : program.relas).push_back({0, r % 2 ? 7u : 6u, r + 1, 0});
        }
        // The slots lie in the data pages after the file; the file's size
        // does not depend on where they are.
        const uint64_t data = objects::build(program).data;
        for (size_t i = 0; i < program.relas.size(); ++i)
            program.relas[i].offset = data + 16 * i;
        for (size_t i = 0; i < program.jmprels.size(); ++i)
            program.jmprels[i].offset = data + 16 * i + 8;
        add(program, PROGRAM_BASE, 2);
        for (int k = 0; k < LIBRARIES; ++k)
            add(libraries[k], LIBRARY_BASE + SPACING * k, 1);
    }

    vmm::AddressSpace aspace() const { return aspace_; }

  private:
    mmtest::SimMemory mem_{0x100000, 16 * mmtest::MIB};
    vmm::AddressSpace aspace_{};
    std::vector<std::vector<uint8_t>> files_;

    void add(const objects::Contents& contents, uint64_t base, uint64_t data_pages) {
        files_.push_back(objects::build(contents, data_pages).bytes);
        const Text image(reinterpret_cast<const char*>(files_.back().data()), files_.back().size());
        if (!elf64::loadShared(aspace_, base, image).ok() ||
            !dynlink::registerObject(aspace_, base, image, "o").ok())
            __builtin_trap();
    }
};

Linked& linked() {
    static Linked l;
    return l;
}

void relocateAll(benchmark::State& state, bool indexed) {
    Linked& l = linked();
    dynlink::useSymbolSearch(indexed ? dynlink::SymbolSearch::indexed
                                     : dynlink::SymbolSearch::plain);
    for (auto _ : state) {
        const auto total = dynlink::relocateAll(l.aspace());
        if (!total.ok() || total.value() != RELOCATIONS) [[unlikely]]
            state.SkipWithError("relocation failed");
        benchmark::DoNotOptimize(total);
    }
    dynlink::useSymbolSearch(dynlink::SymbolSearch::indexed);
    state.counters["per_relocation"] = benchmark::Counter(
        RELOCATIONS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RelocateLinear(benchmark::State& state) { relocateAll(state, false); }
BENCHMARK(BM_RelocateLinear)->Unit(benchmark::kMicrosecond);

void BM_RelocateIndexed(benchmark::State& state) { relocateAll(state, true); }
BENCHMARK(BM_RelocateIndexed)->Unit(benchmark::kMicrosecond);

// The index's share of BM_RelocateIndexed: building it once.
void BM_BuildIndex(benchmark::State& state) {
    Linked& l = linked();
    for (auto _ : state) {
        const dynlink::IndexState built = dynlink::buildIndex(l.aspace());
        if (!built.complete) [[unlikely]]
            state.SkipWithError("index incomplete");
        benchmark::DoNotOptimize(built);
    }
    dynlink::dropIndex();
    state.counters["per_symbol"] = benchmark::Counter(
        RELOCATIONS + LIBRARIES * LIBRARY_SYMBOLS,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
