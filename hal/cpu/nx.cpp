#include "hal/cpu/nx.hpp"

#include "hal/cpu/msr.hpp"
#include "hal/cpu/x86.hpp"

namespace nx {

bool supported() {
    // Leaf 0x80000001 answers only on processors that list it; beyond the
    // highest leaf, CPUID returns another leaf's data.
    if (x86::cpuid(LEAF_EXT_MAX, 0).eax < LEAF_EXT_FEATURES)
        return false;
    return (x86::cpuid(LEAF_EXT_FEATURES, 0).edx & EXT_EDX_NX) != 0;
}

bool enable() {
    if (!supported())
        return false;
    msr::updateBits(msr::EFER, EFER_NXE, 0);
    return true;
}

} // namespace nx
