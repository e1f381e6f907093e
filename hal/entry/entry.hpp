// The hand-written entry routines of hal/entry, as seen from C++.
#pragma once

#include <stdint.h>

#include "hal/cpu/frame.hpp"

namespace entry {

constexpr uint32_t VECTORS = 256;
constexpr uint32_t STUB_SIZE = 16;
constexpr uint32_t STUB_BLOCK_SIZE = VECTORS * STUB_SIZE; // 4096, page-aligned

} // namespace entry

extern "C" {

// LGDT from `gdtr`, reload CS with the kernel code selector, DS/ES/SS with the
// kernel data selector, FS/GS with the null selector (which may clear the
// GS base), then LTR `tss_selector`.
void cpuLoadSegments(const uint8_t* gdtr, uint16_t tss_selector);

// Resumes a saved 21-word frame (no error code) with IRETQ, swapping GS back
// when it returns to ring 3. The caller has already switched CR3 and the
// task's kernel stacks.
[[noreturn]] void cpuResumeAndIret(uint64_t* frame);

// Entry v is the address of the stub of vector v (initialised data). On the
// host the tests provide and fill this table themselves.
extern uint64_t excDispatchTable[entry::VECTORS];

// 1 for the vectors whose exception pushes an error code, read by excCommon
// and cpuResumeAndIret's callers; defined in hal/cpu/idt.cpp.
extern const uint8_t cpuHasErrTable[entry::VECTORS];

// The dispatcher excCommon calls with the address of the saved frame.
void cpuExcHandler(Frame* f);
}
