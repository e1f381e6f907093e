// The firmware memory map and its translation into the handoff's regions:
// UEFI types become memory kinds, the kernel image and the ramdisk are carved
// out of whatever range holds them, and list neighbours of one kind merge.
#pragma once

#include <stdint.h>

#include "boot/handoff/loader_abi.hpp"
#include "loader/efi.hpp"
#include "loader/optional.hpp"

namespace memmap {

using loader_abi::Handoff;
using loader_abi::MemoryKind;

// Spare descriptors in the map buffer for what the firmware adds between the
// size query and the second reading.
constexpr uint64_t MEMMAP_SLACK = 32;
constexpr uint64_t MAX_CARVES = 8208;
// Carve pieces inside one firmware range.
constexpr uint64_t MAX_PIECES = 4096;

struct MemoryMapView {
    uint64_t map_key = 0;
    uint64_t descriptor_size = 0;
    uint64_t count = 0;
    uint32_t descriptor_version = 0;
    uint64_t buffer = 0; // 0 for the size query
};

struct CarveEntry {
    uint64_t base;
    uint64_t len;
    MemoryKind kind;
};

// The physical range a descriptor covers.
struct Range {
    uint64_t base, len;
};

loader::Optional<MemoryMapView> probeMemoryMap();
loader::Optional<MemoryMapView> readMemoryMap(uint64_t buffer, uint64_t capacity);

// The first reading of the map, into a pool buffer sized for the firmware's
// count plus MEMMAP_SLACK descriptors. A failure stops the program with its
// stop line.
struct FirstReading {
    MemoryMapView map;
    uint64_t capacity;    // bytes of the buffer, for later readings into it
    uint64_t descriptors; // descriptors the buffer was sized for
};
FirstReading readFirstMemoryMap();

// Descriptor `index` of a read map, and the range it covers (pages checked).
const efi::MemoryDescriptor& descriptorAt(const MemoryMapView& view, uint64_t index);
Range descriptorRange(const efi::MemoryDescriptor& d);

bool addCarve(uint64_t base, uint64_t len, MemoryKind kind);
uint64_t carveCount();

MemoryKind kindOfEfiType(uint32_t type);

// Appends [base, base + len) to the regions, cut by the carve entries.
bool addRegion(Handoff* handoff, uint64_t base, uint64_t len, MemoryKind kind);
// addRegion for every descriptor with pages, in buffer order.
bool addRegionsFromMap(Handoff* handoff, const MemoryMapView& view);
// Empties the handoff's region table, every slot back to its default.
void clearRegions(Handoff* handoff);
// Folds each region into its list predecessor when they touch and agree.
void mergeRegions(Handoff* handoff);
// True when no own range overlaps a usable region.
bool ownRangesClear(const Handoff* handoff);

// Empties the carve list (host tests run many boots in one process).
void reset();

} // namespace memmap
