// The four-level page tables the kernel starts under: RAM at HHDM_OFFSET and,
// for initvorn, identity-mapped as well (so it survives the CR3 load), the
// kernel image at its link address, and the framebuffer in the direct map.
#pragma once

#include <stdint.h>

#include "boot/handoff/loader_abi.hpp"
#include "efi/memmap.hpp"
#include "efi/optional.hpp"
#include "hal/mem/ptwalk.hpp"

namespace pagetables {

constexpr uint64_t HHDM_OFFSET = 0xffff800000000000ull;

// UEFI types that are mapped, as a bit mask over type values: loader code and
// data, boot-services code and data, conventional, ACPI reclaim and NVS,
// persistent memory.
constexpr uint64_t MAPPED_EFI_TYPES = 0x469E;

using PageSource = efi::Optional<efi::Block> (*)();

struct PageTableBuilder {
    uint64_t root = 0; // PML4 physical address; 0 when it could not be allocated
    PageSource page_source = nullptr;
    bool exhausted = false;
    // The page table serving the last 2 MiB slot mapped: consecutive pages
    // skip the upper-level walk. Tables are never removed, so it stays valid.
    uint64_t cached_slot = 0; // virtual address >> 21
    ptwalk::PageTable* cached_table = nullptr;
};

// One page from alloc::allocPages(1): the default page source.
efi::Optional<efi::Block> firmwarePage();

PageTableBuilder newPageTables(PageSource source = firmwarePage);

bool bootMapRange(PageTableBuilder& b, uint64_t virt, uint64_t phys, uint64_t len);

// Identity and direct map of every mapped-type range of the first-pass map;
// with `identity` false the direct map only, and `types` (a mask like
// MAPPED_EFI_TYPES) chooses the ranges.
bool mapMemoryMap(PageTableBuilder& b, const memmap::MemoryMapView& view,
                  uint64_t types = MAPPED_EFI_TYPES, bool identity = true);

// Maps the framebuffer in the direct map and stores that address in fb.addr
// (which stays physical when the mapping fails).
bool mapFramebuffer(PageTableBuilder& b, loader_abi::Framebuffer& fb);

} // namespace pagetables
