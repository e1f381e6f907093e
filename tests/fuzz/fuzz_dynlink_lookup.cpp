// The symbol index against the plain search. Each input describes up to
// MAX_FUZZ_OBJECTS shared objects: their symbols' names (from a pool of names
// around the index's 8- and 16-byte heads, names that share their first 16
// bytes, names too long to look up, and many short ones), which are defined,
// which are referred to by relocations, and name offsets patched to point
// anywhere (into another name, past the string table); a filler name first
// moves every later name against the page ends. The objects are built,
// loaded into one simulated space and registered in order, then every name
// the objects' symbols carry, and the names the input's tail gives, are
// looked up with findPlain and with findDefinition through the index: both
// must give the same definition (object, symbol and address) or both none.
// Relocation with each search must then write the same bytes and end alike.
//
// Input: byte objects; per object: byte symbols, u16 filler length, then per
// symbol byte name, byte flags (DEFINED, RELOCATED, PATCHED: a u16 name
// offset follows); then names asked, each a length byte and its bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kernel/orik/kelt/elf/dynlink.hpp"
#include "kernel/orik/kelt/elf/elf64_load.hpp"
#include "tests/fuzz/fuzz_input.hpp"
#include "tests/fuzz/lookup_input.hpp"
#include "tests/fuzz/relocate_both.hpp"
#include "tests/support/object_builder.hpp"
#include "tests/support/sim_memory.hpp"

namespace {

using lookup_input::DEFINED;
using lookup_input::PATCHED;
using lookup_input::poolName;
using lookup_input::RELOCATED;

constexpr uint64_t RAM_BASE = 0x100000;
constexpr uint64_t RAM_SIZE = 4 * mmtest::MIB;
constexpr uint64_t FRAMES = 768;
constexpr uint64_t WINDOW = 0x1000000; // object k is loaded at (k + 1) x WINDOW
constexpr size_t MAX_FUZZ_OBJECTS = 6;
constexpr size_t MAX_FUZZ_SYMBOLS = 32;
constexpr uint64_t MAX_FILLER = 3000;
constexpr size_t MAX_ASKED = 16;
constexpr uint32_t R_64 = 1, R_GLOB_DAT = 6;

void require(bool ok) {
    if (!ok)
        __builtin_trap();
}

Text view(const std::string& s) { return Text(s.data(), s.size()); }
Text view(const std::vector<uint8_t>& f) {
    return Text(reinterpret_cast<const char*>(f.data()), f.size());
}

struct ObjectPlan {
    objects::Contents contents;
    std::vector<std::pair<size_t, uint32_t>> patches; // symbol, name offset
};

ObjectPlan readObject(fuzz_input::Reader& in) {
    ObjectPlan plan;
    const size_t symbols = in.byte() % (MAX_FUZZ_SYMBOLS + 1);
    const uint64_t filler = in.number(2) % MAX_FILLER;
    plan.contents.symbols.push_back({"F" + std::string(filler, 'f'), 0, false});
    for (size_t i = 0; i < symbols; ++i) {
        const uint8_t choice = in.byte();
        const uint8_t flags = in.byte();
        const uint32_t sym = static_cast<uint32_t>(plan.contents.symbols.size() + 1);
        plan.contents.symbols.push_back(
            {poolName(choice), 0x100 + 0x10 * uint64_t{sym}, (flags & DEFINED) != 0});
        if (flags & RELOCATED)
            plan.contents.relas.push_back({0, (flags & DEFINED) ? R_GLOB_DAT : R_64, sym, 8});
        if (flags & PATCHED)
            plan.patches.emplace_back(plan.contents.symbols.size() - 1,
                                      static_cast<uint32_t>(in.number(2)));
    }
    return plan;
}

std::vector<uint8_t> buildObject(const ObjectPlan& plan) {
    objects::Built built = objects::build(objects::withSlots(plan.contents));
    for (const auto& [symbol, name_off] : plan.patches)
        elf_builder::put(built.bytes, built.symAt(symbol), name_off, 4);
    return built.bytes;
}

mmtest::SimMemory& ram() {
    static mmtest::SimMemory mem(RAM_BASE, RAM_SIZE);
    return mem;
}

void sameAnswers(vmm::AddressSpace aspace, Text name) {
    const std::optional<dynlink::Definition> plain = dynlink::findPlain(aspace, name);
    const std::optional<dynlink::Definition> indexed = dynlink::findDefinition(aspace, name);
    require(plain == indexed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input::Reader in{data, size};
    const size_t count = 1 + in.byte() % MAX_FUZZ_OBJECTS;
    std::vector<std::vector<uint8_t>> images;
    for (size_t k = 0; k < count; ++k)
        images.push_back(buildObject(readObject(in)));

    mmtest::SimMemory& mem = ram();
    mmtest::freeFrames(mem.base(), FRAMES * mmtest::PAGE);
    const vmm::AddressSpace aspace{mmtest::zeroedFrame()};
    dynlink::reset();
    for (size_t k = 0; k < count; ++k) {
        require(elf64::loadShared(aspace, (k + 1) * WINDOW, view(images[k])).ok());
        const std::string name = "obj" + std::to_string(k);
        require(
            dynlink::registerObject(aspace, (k + 1) * WINDOW, view(images[k]), view(name)).ok());
    }

    // Every name the objects' symbols carry (their undefined references
    // among them), then the input's own.
    std::vector<std::string> names;
    for (size_t k = 0; k < count; ++k) {
        const dynlink::Object* obj = dynlink::findByName(aspace, view("obj" + std::to_string(k)));
        require(obj != nullptr);
        for (uint64_t i = 0; i < obj->sym_count; ++i)
            if (const std::optional<Text> found = dynlink::symName(aspace, *obj, i))
                names.emplace_back(found->ptr, found->len);
    }
    for (size_t asked = 0; asked < MAX_ASKED && !in.empty(); ++asked) {
        const std::string name = in.bytes(in.byte());
        names.push_back(name);
        // The same name cut at the index's heads, so that near misses of
        // the objects' names are asked too.
        for (size_t cut : {size_t{8}, size_t{15}, size_t{16}})
            if (name.size() > cut)
                names.push_back(name.substr(0, cut));
    }

    const dynlink::IndexState state = dynlink::buildIndex(aspace);
    require(state.built && state.names <= dynlink::INDEX_MAX_NAMES);
    for (const std::string& name : names)
        sameAnswers(aspace, view(name));
    dynlink::dropIndex();

    // Relocation with each search: the same outcome, the same bytes (any
    // outcome, so long as both agree).
    [[maybe_unused]] const Result<size_t> linked =
        fuzzcheck::relocateBothWays(aspace, mem.base(), FRAMES);
    return 0;
}
