// Four-level x86-64 page tables, walked and extended through the direct map.
// Mappings are only ever added where no stale translation can exist (fresh
// MMIO window pages, user address spaces that are not running yet), so there
// is no TLB invalidation here; the CR3 load at every task switch flushes.
#pragma once

#include <optional>
#include <stdint.h>

#include "lib/error.hpp"

namespace paging {

constexpr uint64_t PAGE_SIZE = 4096;
constexpr uint64_t ENTRIES = 512;

// Entry bits, the same at every level (Intel SDM vol. 3A, 4.5 "4-level paging").
constexpr uint64_t PTE_PRESENT = 0x1;
constexpr uint64_t PTE_WRITE = 0x2;
constexpr uint64_t PTE_USER = 0x4;
constexpr uint64_t PTE_PWT = 0x8;
constexpr uint64_t PTE_PCD = 0x10;
// A 1 GiB page at the third level, a 2 MiB page at the second.
constexpr uint64_t PTE_LARGE = 0x80;
constexpr uint64_t PTE_NX = 0x8000000000000000ull;
// The next table's or the page's physical address.
constexpr uint64_t PTE_ADDR_MASK = 0x000FFFFFFFFFF000ull;

// One table: 512 entries filling exactly one frame.
struct alignas(PAGE_SIZE) PageTable {
    uint64_t entry[ENTRIES];
};
static_assert(sizeof(PageTable) == PAGE_SIZE);

// Where a table level takes its index from: level 4 (PML4) bits 47..39 down to
// level 1 (page table) bits 20..12.
constexpr uint64_t indexAt(uint64_t va, unsigned level) {
    return (va >> (12 + 9 * (level - 1))) & (ENTRIES - 1);
}

// Source of frames for new tables: no arguments, a physical frame or nothing.
// Start-up installs pmm::allocFrame; without a hook no table is ever created.
using FrameAllocator = std::optional<uint64_t> (*)();

void setFrameAllocator(FrameAllocator f);

// Whether entries may carry PTE_NX: only while the processor has EFER.NXE on
// (nx::enable), for with NXE off bit 63 is reserved and the entry faults on
// use. When not, map4k drops PTE_NX from every entry it writes (such pages
// are then executable as well). Start-up sets it before the first mapping;
// until then entries keep the bit.
void setNoExecute(bool usable);

// CR3 as a whole value, and loading it (which also flushes the non-global
// TLB entries).
uint64_t readCr3();
void writeCr3(uint64_t pml4_phys);
// The top-level table named by the current CR3, flag and PCID bits dropped.
uint64_t currentRoot();

// The table at `phys` (page aligned) through the direct map.
PageTable* tableAt(uint64_t phys);

// The table that table->entry[idx] points to, created (zeroed, present and
// writable) when missing. A user mapping (PTE_USER in `flags`) adds PTE_USER
// to an existing entry and to a new one. Absent on a large page, or when no
// frame can be had for a new table.
std::optional<PageTable*> nextLevel(PageTable* table, uint64_t idx, uint64_t flags);

// Maps the 4 KiB page at `va` to `phys` with `flags` | PTE_PRESENT, creating
// the tables on the way; an old leaf entry is overwritten. Both addresses are
// page aligned. MapFailed when a table level cannot be provided; tables made
// before the failure stay.
Status map4k(uint64_t root_phys, uint64_t va, uint64_t phys, uint64_t flags);

// map4k for each page of [va, va + size), stopping at the first failure; the
// pages mapped before it stay mapped.
Status mapRange(uint64_t root_phys, uint64_t va, uint64_t phys, uint64_t size, uint64_t flags);

} // namespace paging
