// The running task's user memory (the space in CR3), reached from system
// calls: a range is checked first (it lies in the user half and every page
// it touches is mapped present and user-accessible in the live tables,
// walked through the direct map), then copied between the user address and
// kernel memory. A space that is being built, never loaded into CR3, is
// reached through its own tables by the dynamic linker's user-memory access
// (dynlink::userPhys, readUser, writeUser, writeUserU64), which the program
// loader uses too.
//
// Nothing here catches a fault: the checks are what keep a copy safe, and no
// other code dereferences a user address of the running task.
#pragma once

#include <optional>
#include <stdint.h>

namespace uaccess {

// The first address above the user half (2^47). Despite "MAX" it is an end,
// one past the highest user address; the name is the fixed one, so it stays.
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

} // namespace uaccess
