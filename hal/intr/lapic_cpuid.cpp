#include "hal/intr/lapic_boot.hpp"

#include "hal/cpu/x86.hpp"

namespace lapic {

namespace {

// CPUID leaf 0xB (extended topology): EBX[15:0] counts the processors at the
// level asked for; zero means the leaf is not implemented.
constexpr uint32_t LEAF_TOPOLOGY = 0xB;
constexpr uint32_t TOPOLOGY_LOGICAL_MASK = 0xFFFF;

} // namespace

uint32_t idFromCpuid() {
    if (x86::cpuid(0, 0).eax >= LEAF_TOPOLOGY) {
        x86::CpuidResult topo = x86::cpuid(LEAF_TOPOLOGY, 0);
        if ((topo.ebx & TOPOLOGY_LOGICAL_MASK) != 0)
            return topo.edx;
    }
    return x86::cpuid(1, 0).ebx >> 24;
}

} // namespace lapic
