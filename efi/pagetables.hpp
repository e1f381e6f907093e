// The four-level page tables the kernel starts under: RAM at HHDM_OFFSET and,
// for initvorn, identity-mapped as well (so it survives the CR3 load), the
// kernel image at its link address, and the framebuffer in the direct map.
#pragma once

#include <optional>
#include <stdint.h>

#include "boot/handoff/loader_abi.hpp"
#include "efi/alloc.hpp"
#include "efi/kernel_image.hpp"
#include "efi/memmap.hpp"
#include "hal/mem/ptwalk.hpp"

namespace pagetables {

constexpr uint64_t HHDM_OFFSET = 0xffff800000000000ull;

// UEFI types that are mapped, as a bit mask over type values: loader code and
// data, boot-services code and data, conventional, ACPI reclaim and NVS,
// persistent memory.
constexpr uint64_t MAPPED_EFI_TYPES = 0x469E;

using PageSource = std::optional<efi::Block> (*)();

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
std::optional<efi::Block> firmwarePage();

PageTableBuilder newPageTables(PageSource source = firmwarePage);

bool bootMapRange(PageTableBuilder& b, uint64_t virt, uint64_t phys, uint64_t len);

// Where RAM appears: initvorn keeps running on it across the CR3 load, so
// it needs the identity map as well; vornboot leaves through a hand-over
// page of its own.
enum class RamMapping : uint8_t { identity_and_direct, direct_only };

// Every range of the first-pass map whose type is in `types` (a mask like
// MAPPED_EFI_TYPES), mapped as `ram` says.
bool mapMemoryMap(PageTableBuilder& b, const memmap::MemoryMapView& view,
                  uint64_t types = MAPPED_EFI_TYPES,
                  RamMapping ram = RamMapping::identity_and_direct);

// Maps the framebuffer in the direct map and stores that address in fb.addr
// (which stays physical when the mapping fails).
bool mapFramebuffer(PageTableBuilder& b, loader_abi::Framebuffer& fb);

constexpr uint64_t MAX_FIRMWARE_TABLES = 3;

// What the kernel starts under, besides RAM: its image at its link address,
// firmware tables (one page each in the direct map, since they may sit in
// memory the RAM mapping skips) and the framebuffer.
struct KernelSpace {
    uint64_t ram_types = MAPPED_EFI_TYPES;
    RamMapping ram = RamMapping::identity_and_direct;
    kernel_image::KernelPlan kernel;
    uint64_t firmware_tables[MAX_FIRMWARE_TABLES] = {}; // physical; 0: none
    loader_abi::Framebuffer* framebuffer = nullptr;     // none when null; moves into the direct map
};

// Both boot programs' page-table stage: the root, RAM from the first-pass
// map, the kernel, the firmware tables, the framebuffer, in that order, then
// tag() + " 页表就绪 PML4=" + the root. A step that finds no table pages stops
// the program with its own text (serial::fatal).
PageTableBuilder build(const memmap::MemoryMapView& first, const KernelSpace& space);

} // namespace pagetables
