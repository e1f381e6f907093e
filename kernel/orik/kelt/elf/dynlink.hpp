// The dynamic linker's access to a program's memory while the program is
// being built. Its address space is never loaded into CR3 then, so the kernel
// walks that space's own page tables (ptwalk) and touches the frames through
// the direct map.
#pragma once

#include <optional>
#include <stdint.h>

#include "kernel/orik/kelt/mm/vmm.hpp"
#include "lib/error.hpp"

namespace dynlink {

// The physical address of the 4 KiB page that holds `va` in `aspace`
// (callers add va mod 4096), following 2 MiB pages. Absent when a level on
// the way is not present, or when `va` is not in the user half: the upper
// half is the kernel's own, shared by every address space, and never a
// program's to be written.
std::optional<uint64_t> userPhys(vmm::AddressSpace aspace, uint64_t va);

// Copies `len` bytes between `aspace` at `va` and a kernel buffer, in pieces
// that never cross a 4 KiB page. Page protections are not consulted (code
// pages and read-only data are filled this way before the program runs).
// False as soon as a page is unmapped, or when [va, va + len) leaves the user
// half; pieces before an unmapped page may already be copied.
bool readUser(vmm::AddressSpace aspace, uint64_t va, void* dest, uint64_t len);
bool writeUser(vmm::AddressSpace aspace, uint64_t va, const void* src, uint64_t len);

// One little-endian 8-byte value at `va`, which must be a multiple of 8;
// MapFailed when it is not, or when the page is not mapped.
Status writeUserU64(vmm::AddressSpace aspace, uint64_t va, uint64_t value);

} // namespace dynlink
