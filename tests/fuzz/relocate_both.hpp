// The fuzzers' check that the plain symbol search and the symbol index link
// alike: the registered objects are relocated twice from the same memory,
// once with each search, and the outcome and every byte of memory must agree.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/orik/kelt/elf/dynlink.hpp"
#include "tests/support/sim_memory.hpp"

namespace fuzzcheck {

// The frames handed out lowest first from `base` are one run: `frames` of
// them less the free ones. Traps when the two relocations differ; returns
// the outcome for the caller's own checks.
inline Result<size_t> relocateBothWays(vmm::AddressSpace aspace, uint64_t base, uint64_t frames) {
    const uint64_t len = (frames - pmm::freeCount()) * mmtest::PAGE;
    uint8_t* const bytes = hhdm::at<uint8_t>(base);
    static std::vector<uint8_t> before, after_plain;
    before.assign(bytes, bytes + len);
    dynlink::useSymbolSearch(dynlink::SymbolSearch::plain);
    const Result<size_t> plain = dynlink::relocateAll(aspace);
    after_plain.assign(bytes, bytes + len);
    std::memcpy(bytes, before.data(), len);
    dynlink::useSymbolSearch(dynlink::SymbolSearch::indexed);
    const Result<size_t> indexed = dynlink::relocateAll(aspace);
    const bool same =
        plain.ok() == indexed.ok() &&
        (plain.ok() ? plain.value() == indexed.value() : plain.error() == indexed.error()) &&
        std::memcmp(after_plain.data(), bytes, len) == 0;
    if (!same)
        __builtin_trap();
    return plain;
}

} // namespace fuzzcheck
