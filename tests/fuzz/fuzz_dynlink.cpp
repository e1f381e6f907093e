// The dynamic linker on arbitrary shared objects: each input is loaded with
// loadShared into a simulated address space next to a small well-formed
// library, registered, and relocated twice from the same memory, once with
// the linear symbol search and once with the symbol index; the outcome and
// every byte of memory must agree, and the index must answer every symbol
// name it is asked about as resolve does. Each input is tried as it is and
// once more as byte patches over a well-formed object that refers to the
// library, so the relocation paths are reached without a starting corpus.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/orik/kelt/elf/dynlink.hpp"
#include "kernel/orik/kelt/elf/elf64_load.hpp"
#include "tests/fuzz/relocate_both.hpp"
#include "tests/support/object_builder.hpp"
#include "tests/support/sim_memory.hpp"

namespace {

constexpr uint64_t RAM_BASE = 0x100000;
constexpr uint64_t RAM_SIZE = 2 * mmtest::MIB;
// Frames handed out: enough for both objects and their tables, few enough
// that an object asking for much memory runs out quickly.
constexpr uint64_t FRAMES = 64;
constexpr uint64_t LIBRARY_BASE = 0x7f0000000000;
constexpr uint64_t OBJECT_BASE = 0x10000000;
constexpr uint32_t R_64 = 1, R_GLOB_DAT = 6, R_JUMP_SLOT = 7, R_RELATIVE = 8;
// Symbol names asked of each object at most.
constexpr uint64_t NAMES_ASKED = 256;

void require(bool ok) {
    if (!ok)
        __builtin_trap();
}

Text view(const std::vector<uint8_t>& f) {
    return Text(reinterpret_cast<const char*>(f.data()), f.size());
}

const std::vector<uint8_t>& library() {
    static const std::vector<uint8_t> bytes =
        objects::build(objects::withSlots({{{"malloc", 0x100},
                                            {"free", 0x110},
                                            {"puts", 0x120},
                                            {"dup", 0x130},
                                            {"environ", 0, false}},
                                           {{0, R_RELATIVE, 0, 0x40}, {0, R_GLOB_DAT, 4, 0}},
                                           {{0, R_JUMP_SLOT, 2, 0}}}))
            .bytes;
    return bytes;
}

const std::vector<uint8_t>& objectTemplate() {
    static const std::vector<uint8_t> bytes =
        objects::build(objects::withSlots({{{"dup", 0x200},
                                            {"puts", 0, false},
                                            {"main", 0x210},
                                            {"environ", 0x220},
                                            {"missing", 0, false}},
                                           {{0, R_RELATIVE, 0, 0x10},
                                            {0, R_64, 1, 8},
                                            {0, R_GLOB_DAT, 3, 0},
                                            {0, R_64, 4, -8}},
                                           {{0, R_JUMP_SLOT, 2, 0}, {0, R_JUMP_SLOT, 3, 0}}}))
            .bytes;
    return bytes;
}

mmtest::SimMemory& ram() {
    static mmtest::SimMemory mem(RAM_BASE, RAM_SIZE);
    return mem;
}

bool allowedRelocationError(Error e) {
    return e == Error::BadHeader || e == Error::NotSharedObject || e == Error::BadDynamic ||
           e == Error::BadSymbolTable || e == Error::UndefinedSymbol ||
           e == Error::UnsupportedRelocation || e == Error::MapFailed;
}

// The index answers as resolve for every name the objects' symbols carry.
void compareAnswers(vmm::AddressSpace aspace) {
    const dynlink::IndexState state = dynlink::buildIndex(aspace);
    require(state.built && state.names <= dynlink::INDEX_MAX_NAMES);
    std::vector<std::string> names = {"dup", "puts", "main", "", "absent"};
    for (const char* name : {"libfixed.so", "fuzzed.so"}) {
        const dynlink::Object* obj = dynlink::findByName(aspace, cstrText(name));
        if (obj == nullptr)
            continue;
        for (uint64_t i = 0; i < obj->sym_count && i < NAMES_ASKED; ++i)
            if (const std::optional<Text> found = dynlink::symName(aspace, *obj, i))
                names.emplace_back(found->ptr, found->len);
    }
    for (const std::string& name : names) {
        const Text t(name.data(), name.size());
        require(dynlink::resolveIndexed(aspace, t) == dynlink::resolve(aspace, t));
    }
    dynlink::dropIndex();
}

void run(Text image, bool object_first) {
    mmtest::SimMemory& mem = ram();
    mmtest::freeFrames(mem.base(), FRAMES * mmtest::PAGE);
    const vmm::AddressSpace aspace{mmtest::zeroedFrame()};
    dynlink::reset();

    // The library is loaded first, so that an object that takes every
    // frame leaves it whole; the order of registration varies.
    require(elf64::loadShared(aspace, LIBRARY_BASE, view(library())).ok());
    const Result<elf64::Image> loaded = elf64::loadShared(aspace, OBJECT_BASE, image);
    if (!loaded.ok()) {
        const Error e = loaded.error();
        require(e == Error::BadImage || e == Error::OutOfMemory || e == Error::MapFailed);
    }
    auto addLibrary = [&] {
        require(dynlink::registerObject(aspace, LIBRARY_BASE, view(library()), "libfixed.so").ok());
    };
    auto addObject = [&] {
        if (loaded.ok())
            require(dynlink::registerObject(aspace, OBJECT_BASE, image, "fuzzed.so").ok());
    };
    if (object_first) {
        addObject();
        addLibrary();
    } else {
        addLibrary();
        addObject();
    }
    compareAnswers(aspace);

    const Result<size_t> linked = fuzzcheck::relocateBothWays(aspace, mem.base(), FRAMES);
    require(linked.ok() || allowedRelocationError(linked.error()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool object_first = size > 0 && (data[size - 1] & 1);
    run(Text(reinterpret_cast<const char*>(data), size), object_first);

    // Patches of three bytes: a 16-bit offset (modulo the length) and a value.
    std::vector<uint8_t> patched = objectTemplate();
    for (size_t i = 0; i + 3 <= size; i += 3)
        patched[(data[i] | data[i + 1] << 8) % patched.size()] = data[i + 2];
    run(view(patched), object_first);
    return 0;
}
