/*
 * Joins RDTSC's two 32-bit halves into the count that calibrate and nowNs use.
 */
#include "hal/time/tsc.hpp"

namespace tsc {

uint64_t read() {
    uint32_t lo, hi;
    asm volatile("rdtsc" : "=a"(lo), "=d"(hi));
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

} // namespace tsc
