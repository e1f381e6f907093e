// Loading an image into a user address space that is not running: every
// loadable segment gets fresh zeroed frames, mapped with the protections its
// flags ask for, and its file bytes copied in through the space's own page
// tables. A page two segments of the image share keeps one frame, holding
// both segments' bytes, writable when either segment is and executable when
// either is. Kept apart from the reader (elf64.hpp), which only parses bytes and
// is shared with host tools.
#pragma once

#include "kernel/orik/kelt/elf/elf64.hpp"
#include "kernel/orik/kelt/mm/vmm.hpp"
#include "lib/error.hpp"
#include "lib/text.hpp"

namespace elf64 {

// An ET_EXEC image at its own addresses. BadImage for any fault of the image
// (found before anything is mapped), OutOfMemory when no frame is left,
// MapFailed when a page-table level cannot be had or a page just mapped
// cannot be found again. What was mapped before a failure stays.
Result<Image> load(vmm::AddressSpace aspace, Text data);

// The same for an ET_DYN image placed at base + p_vaddr.
Result<Image> loadShared(vmm::AddressSpace aspace, uint64_t base, Text data);

} // namespace elf64
