/*
 * Adds up the whole pages that the memory map holds for one kind.
 */
#include "boot/handoff/bootfacts.hpp"

namespace bootfacts {

uint64_t BootFacts::pagesOf(MemoryKind kind) const {
    uint64_t pages = 0;
    for (const auto& r : memmap)
        if (r.kind == kind)
            pages += r.len / PAGE_SIZE;
    return pages;
}

} // namespace bootfacts
