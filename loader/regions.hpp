// The handoff's memory regions, from the firmware memory map: UEFI types
// become memory kinds, the kernel image and the ramdisk are carved out of
// whatever range holds them, and list neighbours of one kind merge.
#pragma once

#include <stdint.h>

#include "boot/handoff/loader_abi.hpp"
#include "efi/memmap.hpp"

namespace regions {

using loader_abi::Handoff;
using loader_abi::MemoryKind;

constexpr uint64_t MAX_CARVES = 8208;
// Carve pieces inside one firmware range.
constexpr uint64_t MAX_PIECES = 4096;

struct CarveEntry {
    uint64_t base;
    uint64_t len;
    MemoryKind kind;
};

bool addCarve(uint64_t base, uint64_t len, MemoryKind kind);
uint64_t carveCount();

MemoryKind kindOfEfiType(uint32_t type);

// Appends [base, base + len) to the regions, cut by the carve entries.
bool addRegion(Handoff* handoff, uint64_t base, uint64_t len, MemoryKind kind);
// addRegion for every descriptor with pages, in buffer order.
bool addRegionsFromMap(Handoff* handoff, const memmap::MemoryMapView& view);
// Empties the handoff's region table, every slot back to its default.
void clearRegions(Handoff* handoff);
// Folds each region into its list predecessor when they touch and agree.
void mergeRegions(Handoff* handoff);
// True when no own range (alloc) overlaps a usable region.
bool ownRangesClear(const Handoff* handoff);

// Empties the carve list (host tests run many boots in one process).
void reset();

} // namespace regions
