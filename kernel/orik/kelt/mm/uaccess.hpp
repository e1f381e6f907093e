// Checks on user pointers before the kernel reads user memory: the range lies
// in the user half and every page it touches is mapped present and
// user-accessible in the current address space (CR3). The live tables are
// walked through the direct map; user memory itself is not touched.
#pragma once

#include <optional>
#include <stddef.h>
#include <stdint.h>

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

} // namespace uaccess
