// The MMIO window: 1 GiB of kernel virtual addresses handed out front to back
// for device registers. Slots are never reused or unmapped, so a mapping made
// here never has a stale TLB entry to flush.
#pragma once

#include <optional>
#include <stdint.h>

namespace mmio {

// PML4 entry 510; created by the first mapping, before any user address space
// copies the kernel half.
constexpr uint64_t WINDOW_BASE = 0xFFFFFF0000000000ull;
constexpr uint64_t WINDOW_SIZE = 0x40000000ull;

// Back to an empty window (start-up, and each test's fresh instance).
void reset();

// Maps the pages covering [phys, phys + len) uncached, writable and not
// executable into the next free slots under the table at `root_phys`, and
// returns the virtual address of `phys` itself (the window address plus the
// offset of `phys` within its page). Absent when the window has too little
// room left or a page table cannot be provided; the window does not advance
// then.
std::optional<uint64_t> map(uint64_t root_phys, uint64_t phys, uint64_t len);

} // namespace mmio
