// User memory: the one way the kernel reaches it. Two kinds of space:
//
// - the running task's (the one in CR3), reached from system calls: a range
//   is checked first (it lies in the user half and every page it touches is
//   mapped present and user-accessible in the live tables, walked through
//   the direct map), then copied between the user address and kernel memory;
// - a space being built (never loaded into CR3 while the program loader and
//   the dynamic linker fill it), reached by walking that space's own tables
//   (or remembering what a walk found, PageMemo) and touching its frames
//   through the direct map. Page protections are not consulted there: code
//   pages and read-only data are filled this way before the program runs.
//
// Nothing here catches a fault: the checks are what keep a copy safe, and no
// other code dereferences a user address.
#pragma once

#include <optional>
#include <stddef.h>
#include <stdint.h>

#include "kernel/orik/kelt/mm/vmm.hpp"
#include "lib/error.hpp"
#include "lib/page.hpp"

namespace uaccess {

// The first address above the user half (2^47).
constexpr uint64_t USER_MAX = 0x0000800000000000ull;

enum class Access : uint8_t { read, write };

// ptr + len neither wraps nor passes USER_MAX, and ptr is below it.
bool inUserRange(uint64_t ptr, uint64_t len);

// The entry that maps `va` in the current tables (a 4 KiB leaf or a 2 MiB
// page); absent when a level on the way is not present or is a 1 GiB page.
// A level-1 entry is returned present or not.
std::optional<uint64_t> pageFlags(uint64_t va);

// Every page of [ptr, ptr + len) is mapped with PTE_PRESENT and PTE_USER in
// its final entry; a length of 0 still checks the page of an unaligned ptr.
// Access::write also needs PTE_WRITE at every level on the way, since
// supervisor writes honour it.
bool validate(uint64_t ptr, uint64_t len, Access access);

// validate(ptr, len, Access::read): what system calls use before reading.
bool validateRead(uint64_t ptr, uint64_t len);

// The running task's memory: `len` bytes from user address `ptr` into
// `dest` (copyIn), or from `src` to `ptr` (copyOut), when validate allows
// the range for that access; false, with nothing copied, otherwise. Callers
// run with interrupts off, so nothing unmaps the range during the copy.
bool copyIn(void* dest, uint64_t ptr, uint64_t len);
bool copyOut(uint64_t ptr, const void* src, uint64_t len);

// A space being built. The physical address of the 4 KiB page that holds
// `va` in `aspace` (callers add va mod 4096), following 2 MiB pages. Absent
// when a level on the way is not present, or when `va` is not in the user
// half: the upper half is the kernel's own, shared by every address space,
// and never a program's to be written.
std::optional<uint64_t> spacePhys(vmm::AddressSpace aspace, uint64_t va);

// Copies `len` bytes between `aspace` at `va` and a kernel buffer, in pieces
// that never cross a 4 KiB page. False as soon as a page is unmapped, or
// when [va, va + len) leaves the user half; pieces before an unmapped page
// may already be copied.
bool readSpace(vmm::AddressSpace aspace, uint64_t va, void* dest, uint64_t len);
bool writeSpace(vmm::AddressSpace aspace, uint64_t va, const void* src, uint64_t len);

// One little-endian 8-byte value at `va`, which must be a multiple of 8;
// MapFailed when it is not, or when the page is not mapped.
Status writeSpaceU64(vmm::AddressSpace aspace, uint64_t va, uint64_t value);

// Remembered translations of a space being built, for a reader that comes
// back to the same pages many times (the dynamic linker): the pages last
// translated, each in the way its page number selects. Only translations
// are remembered, never bytes, so every access sees the memory as it is at
// that moment; the space's tables must not change while a memo is in use.

// Called with the frame of every page a memo translates anew; false refuses
// the page (the access then fails as if the page were unmapped).
using FrameHook = bool (*)(uint64_t phys);

// Pages one memo remembers, a power of two. Linkers sort relocations by
// symbol, so the targets of one symbol's references may lie many pages
// apart and follow each other: a single remembered page would be walked
// again on nearly every write.
constexpr size_t MEMO_WAYS = 32;

struct PageMemo {
    struct Way {
        uint64_t page = 1;        // never a page address: nothing remembered yet
        uint8_t* bytes = nullptr; // the frame through the direct map
    };
    Way ways[MEMO_WAYS];
    FrameHook hook = nullptr;
};

// spaceAt for a page the memo does not hold: the walk, the hook.
uint8_t* spaceAtNewPage(PageMemo& memo, vmm::AddressSpace aspace, uint64_t va);

// The byte at user address `va` of `aspace` through the direct map; null
// where spacePhys finds no page (or the hook refuses it).
[[gnu::always_inline]] inline uint8_t* spaceAt(PageMemo& memo, vmm::AddressSpace aspace,
                                               uint64_t va) {
    const PageMemo::Way& way = memo.ways[(va / PAGE_SIZE) % MEMO_WAYS];
    if ((va & ~(PAGE_SIZE - 1)) == way.page) [[likely]] {
        uint8_t* bytes = way.bytes + va % PAGE_SIZE;
        // A remembered page always has its frame: callers' checks for null
        // then cost nothing on this path.
        __builtin_assume(bytes != nullptr);
        return bytes;
    }
    return spaceAtNewPage(memo, aspace, va);
}

// readSpace through `memo`: the same bytes and the same failures.
bool readSpaceVia(PageMemo& memo, vmm::AddressSpace aspace, uint64_t va, void* dest, uint64_t len);

} // namespace uaccess
