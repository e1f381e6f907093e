/*
 * Adds one stored offset to physical addresses, returning them unchanged while zero.
 */
#include "hal/mem/hhdm.hpp"

namespace hhdm {

namespace {
uint64_t offset = 0;
}

void setOffset(uint64_t v) { offset = v; }
uint64_t getOffset() { return offset; }
uint64_t toVirt(uint64_t phys) { return phys + offset; }

} // namespace hhdm
