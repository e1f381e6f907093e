// The physical frame allocator: every usable 4 KiB frame on one singly linked
// free list whose links live in the free frames themselves (first 8 bytes,
// reached through the direct map). Frames are handed out and never returned.
//
// Order: the list runs forwards through the memory map and upwards within each
// region, so frames go out region by region, lowest first, and physically
// adjacent frames of a region are adjacent on the list (allocContiguous relies
// on this).
#pragma once

#include <optional>
#include <span>
#include <stdint.h>

#include "boot/handoff/bootfacts.hpp"
#include "lib/page.hpp"

namespace pmm {

// Builds the list from the usable regions of `memmap`, discarding any earlier
// list. The direct map must be in force. Frame 0 is never listed (0 ends the
// list); a region is trimmed to whole frames, and skipped when it wraps past
// 2^64 or overlaps a usable region listed before it.
void init(std::span<const bootfacts::MemoryRegion> memmap);

// The head frame's physical address; absent when the list is empty. Contents
// are not cleared. Also the paging layer's frame-allocator hook.
std::optional<uint64_t> allocFrame();

// The lowest address of the first run of `n` frames that are adjacent on the
// list and physically consecutive, unlinked as a whole; absent (list and count
// unchanged) when there is none or n is 0.
std::optional<uint64_t> allocContiguous(uint64_t n);

uint64_t freeCount();
// Frames taken off the list since init (nothing is ever given back).
uint64_t handedOut();

} // namespace pmm
