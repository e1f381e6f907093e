// The firmware memory map: the size query, readings into one buffer, the
// descriptors of a reading, and leaving the boot services with the key of the
// latest reading. What a program makes of the map (initvorn's handoff
// regions, vornboot's protocol memory map) is the program's.
#pragma once

#include <optional>
#include <stdint.h>

#include "efi/efi.hpp"

namespace memmap {

// Spare descriptors in the map buffer for what the firmware adds between the
// size query and the later readings.
constexpr uint64_t MEMMAP_SLACK = 32;
// ExitBootServices calls before a program gives up: the first one and up to
// three more, each after re-reading a memory map the firmware changed.
constexpr uint64_t EXIT_ATTEMPTS = 4;

struct MemoryMapView {
    uint64_t map_key = 0;
    uint64_t descriptor_size = 0;
    uint64_t count = 0;
    uint32_t descriptor_version = 0;
    uint64_t buffer = 0; // 0 for the size query
};

// The physical range a descriptor covers.
struct Range {
    uint64_t base, len;
};

std::optional<MemoryMapView> probeMemoryMap();
std::optional<MemoryMapView> readMemoryMap(uint64_t buffer, uint64_t capacity);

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

// Called after the firmware refused to exit on a stale key and `map` was read
// again, so that what the caller built from the map follows the new reading.
// It may call no firmware service: after a failed ExitBootServices only
// GetMemoryMap and ExitBootServices are allowed.
using Rebuild = void (*)(void* context);

// ExitBootServices with `map`'s key. EFI_INVALID_PARAMETER means the map
// changed after it was read (a firmware event took or gave back memory): the
// map is read again into the same buffer (`capacity` bytes), `rebuild` runs
// and the call is repeated with the new key, EXIT_ATTEMPTS calls in all. Any
// other failure, a failed reading or the last refusal stops the program with
// "退出引导服务失败". On return `map` is the reading the firmware accepted.
void exitBootServices(MemoryMapView& map, uint64_t capacity, Rebuild rebuild, void* context);

} // namespace memmap
