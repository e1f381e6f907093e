// Ring-3 tasks from a few bytes of machine code, for the benchmark and test
// kernels (programs from the ramdisk are loaded elsewhere).
#pragma once

#include <stdint.h>

#include "lib/error.hpp"

namespace rawtask {

constexpr uint64_t CODE_VA = 0x400000;
constexpr uint64_t STACK_PAGE_VA = 0x7fff0000;

// A new address space with the code [start, end) (at most one page) at
// CODE_VA and one zeroed stack page below STACK_PAGE_VA + 4096; the task is
// handed to the scheduler. Returns its tid.
Result<uint32_t> spawn(const uint8_t* start, const uint8_t* end);

} // namespace rawtask
