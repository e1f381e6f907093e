// Address spaces. The kernel's own is the one the boot path left in CR3; each
// user program gets a new top-level table whose upper half (PML4 entries 256
// to 511) is copied from the kernel's, so kernel mappings below those entries
// are shared. Address spaces are never destroyed.
#pragma once

#include <optional>
#include <stdint.h>

#include "hal/mem/paging.hpp"
#include "lib/check.hpp"
#include "lib/error.hpp"

namespace vmm {

// The value loaded into CR3. 0: no address space of its own (the idle task).
struct AddressSpace {
    uint64_t pml4_phys;
};

constexpr uint64_t KERNEL_PML4_START = 256;

// Takes the kernel's address space from CR3 (as a table address, low bits
// dropped) and empties the MMIO window. Needs the direct map's offset.
void init();

namespace detail {
// Set by init; inline below for the task switch, which reads it every time.
extern AddressSpace kernel_as;
} // namespace detail

inline AddressSpace kernelSpace() { return detail::kernel_as; }

// Loads CR3 with the space's table, even when it is already current.
inline void switchTo(AddressSpace aspace) {
    // 0 means "the kernel's": the caller picks kernelSpace() for it. Loading
    // CR3 with 0 would fault on the next instruction fetch.
    KCHECK(aspace.pml4_phys != 0);
    paging::writeCr3(aspace.pml4_phys);
}

// A fresh top-level table: lower half empty, upper half the kernel's entries
// as they are now. Absent when no frame is left.
std::optional<AddressSpace> createAddressSpace();

// paging::map4k into `aspace`, which must not be running (no TLB flush).
Status mapPage(AddressSpace aspace, uint64_t va, uint64_t phys, uint64_t flags);

// One page's 4 KiB mapping: its frame and the leaf entry's other bits.
struct PageMapping {
    uint64_t phys;
    uint64_t flags; // PTE_PRESENT, PTE_USER, PTE_WRITE, PTE_NX, ...
};

// The 4 KiB mapping of the page at `va` in `aspace`, running or not; absent
// when the page is not mapped or lies in a large page.
std::optional<PageMapping> pageMapping(AddressSpace aspace, uint64_t va);

// paging::setLeafFlags in `aspace`, which must not be running (no TLB flush).
Status setPageFlags(AddressSpace aspace, uint64_t va, uint64_t flags);

} // namespace vmm
