// Placing a decoded object into a user address space that is not running:
// every page of the plan gets one fresh zeroed frame, mapped with the
// protections its segments ask for, and the plan's file bytes are copied in
// through dynlink::writeUser. A page two segments share therefore keeps one
// frame, holding both segments' bytes, writable when either segment is and
// executable when either is (both only where a segment asked for both:
// planning refuses an image that would make a page so only by sharing it).
// Turning segment flags into page-table bits is the kernel's policy, so it
// lives here and not in the reader (elf64.hpp).
// The work is one frame per page of the plan and one copy per byte of its
// pieces: nothing is looked up again per page.
#pragma once

#include <stdint.h>

#include "kernel/orik/kelt/elf/elf64.hpp"
#include "kernel/orik/kelt/mm/vmm.hpp"
#include "lib/error.hpp"
#include "lib/text.hpp"

namespace elf64 {

// The page-table bits for pages with segment flags `p_flags`: PTE_USER, plus
// PTE_WRITE for PF_W, plus PTE_NX without PF_X. Every page is readable;
// PF_R is not consulted.
uint64_t pageFlags(uint32_t p_flags);

// Places a plan, the last one decoded (elf64::current): OutOfMemory when no
// frame is left, MapFailed when a page-table level cannot be had or a page
// just mapped cannot be found again. A page mapped before the object is
// replaced. What was mapped before a failure stays.
Result<Image> place(vmm::AddressSpace aspace, const Plan& plan);

// planLoad, then place: an ET_EXEC image at its own addresses. BadImage for
// any fault of the image (found before anything is mapped).
Result<Image> load(vmm::AddressSpace aspace, Text data);

// planLoadShared, then place: an ET_DYN image placed at base + p_vaddr.
Result<Image> loadShared(vmm::AddressSpace aspace, uint64_t base, Text data);

} // namespace elf64
