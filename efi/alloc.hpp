// The boot programs' only way to obtain memory, and the table of everything
// the running program ever obtained. Nothing is freed: the table is read at
// the end to prove that none of the program's blocks is reported to the
// kernel as usable.
#pragma once

#include <optional>
#include <stdint.h>

namespace efi {

// A block of memory obtained from the firmware: its address and the size the
// caller asked for.
struct Block {
    uint64_t addr = 0;
    uint64_t len = 0;
};

} // namespace efi

namespace alloc {

constexpr uint64_t MAX_OWN_RANGES = 8192;

struct OwnRange {
    uint64_t base; // multiple of 4096
    uint64_t len;  // multiple of 4096
};

// AllocatePages(AllocateAnyPages, EfiLoaderData, pages); the block is recorded.
std::optional<efi::Block> allocPages(uint64_t pages);
// AllocatePages(AllocateMaxAddress, EfiLoaderData, pages) with the block's
// last byte at or below `max_address`; the block is recorded.
std::optional<efi::Block> allocPagesBelow(uint64_t pages, uint64_t max_address);
// AllocatePool(EfiLoaderData, bytes); the block is recorded.
std::optional<efi::Block> allocPool(uint64_t bytes);

// Records [address, address + length) widened to whole pages. A block that
// ends where the last entry starts, or starts where it ends, grows that entry;
// any other block takes a new one.
bool recordOwnRange(uint64_t address, uint64_t length);

uint64_t ownRangeCount();
const OwnRange& ownRange(uint64_t index);

// Empties the table (host tests run many boots in one process).
void reset();

} // namespace alloc
