// The direct map: all physical memory mapped at one fixed virtual offset by
// the boot path. Every frame the kernel reads or writes (page tables, the
// free-frame links, the heap, user pages while a program is built) is reached
// by adding that offset; the kernel never maps physical memory any other way.
#pragma once

#include <stdint.h>

#include "lib/check.hpp"

namespace hhdm {

// Set once at start-up from the boot facts, before any memory module runs.
// Host tests point it at an ordinary buffer that stands in for RAM.
void setOffset(uint64_t v);
// 0 until setOffset runs.
uint64_t getOffset();

// The direct-map virtual address of `phys` (phys + offset, modulo 2^64).
uint64_t toVirt(uint64_t phys);

// `phys` as a pointer to a T in the direct map. A misaligned address (for T's
// alignment, physical or virtual) or a zero virtual address is a caller bug
// and traps; a bad pointer is never returned.
template <class T>
T* at(uint64_t phys) {
    const uint64_t virt = toVirt(phys);
    KCHECK(virt != 0);
    KCHECK(phys % alignof(T) == 0 && virt % alignof(T) == 0);
    return reinterpret_cast<T*>(virt);
}

} // namespace hhdm
