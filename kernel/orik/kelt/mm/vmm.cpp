/*
 * Keeps the kernel's top-level table, adopted from CR3, and builds new ones around its upper half.
 * init must run before createAddressSpace, which copies from the recorded root. The page functions
 * check for a zero root and leave the table walk to the paging layer.
 */
#include "kernel/orik/kelt/mm/vmm.hpp"

#include "hal/mem/mmio.hpp"
#include "hal/mem/paging.hpp"
#include "kernel/orik/kelt/mm/pmm.hpp"
#include "lib/check.hpp"

namespace vmm {

AddressSpace detail::kernel_as{0};

using detail::kernel_as;

void init() {
    kernel_as.pml4_phys = paging::currentRoot();
    mmio::reset();
}

std::optional<AddressSpace> createAddressSpace() {
    KCHECK(kernel_as.pml4_phys != 0);
    const std::optional<uint64_t> frame = pmm::allocFrame();
    if (!frame)
        return std::nullopt;
    const paging::PageTable* kernel = paging::tableAt(kernel_as.pml4_phys);
    paging::PageTable* fresh = paging::tableAt(*frame);
    // The frame arrives uncleared, its first 8 bytes still a free-list link, which would otherwise
    // read as entry 0.
    for (uint64_t i = 0; i < KERNEL_PML4_START; ++i)
        fresh->entry[i] = 0;
    // Copied by value: a kernel top-level entry added later does not reach this table.
    for (uint64_t i = KERNEL_PML4_START; i < paging::ENTRIES; ++i)
        fresh->entry[i] = kernel->entry[i];
    return AddressSpace{*frame};
}

Status mapPage(AddressSpace aspace, uint64_t va, uint64_t phys, uint64_t flags) {
    KCHECK(aspace.pml4_phys != 0);
    return paging::map4k(aspace.pml4_phys, va, phys, flags);
}

std::optional<PageMapping> pageMapping(AddressSpace aspace, uint64_t va) {
    KCHECK(aspace.pml4_phys != 0);
    const ptwalk::Lookup found = paging::lookup(aspace.pml4_phys, va);
    if (!found.mapped || found.level != 1)
        return std::nullopt;
    return PageMapping{found.entry & paging::PTE_ADDR_MASK, found.entry & ~paging::PTE_ADDR_MASK};
}

Status setPageFlags(AddressSpace aspace, uint64_t va, uint64_t flags) {
    KCHECK(aspace.pml4_phys != 0);
    return paging::setLeafFlags(aspace.pml4_phys, va, flags);
}

} // namespace vmm
