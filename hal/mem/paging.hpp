// Four-level x86-64 page tables, walked and extended through the direct map.
// Mappings are only ever added where no stale translation can exist (fresh
// MMIO window pages, user address spaces that are not running yet), so there
// is no TLB invalidation here; the CR3 load at every task switch flushes.
#pragma once

#include <optional>
#include <stdint.h>

#include "hal/mem/ptwalk.hpp"
#include "lib/error.hpp"

namespace paging {

// The table format and its bits are the walker's; these names keep the
// kernel's spelling.
using ptwalk::ENTRIES;
using ptwalk::indexAt;
using ptwalk::PageTable;
using ptwalk::PTE_ADDR_MASK;
using ptwalk::PTE_LARGE;
using ptwalk::PTE_NX;
using ptwalk::PTE_PCD;
using ptwalk::PTE_PRESENT;
using ptwalk::PTE_PWT;
using ptwalk::PTE_USER;
using ptwalk::PTE_WRITE;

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

// Gives the 4 KiB leaf that maps `va` the flags `flags` | PTE_PRESENT,
// keeping its frame (the setNoExecute rule applies as in map4k). Nothing is
// created: MapFailed when a level on the way or the leaf is not present, or
// a large page maps `va`. `va` is page aligned.
Status setLeafFlags(uint64_t root_phys, uint64_t va, uint64_t flags);

// What the tables at `root_phys` say about `va` (ptwalk::lookup through the
// direct map): the leaf entry, its level and page, the flags on the way.
ptwalk::Lookup lookup(uint64_t root_phys, uint64_t va);

} // namespace paging
