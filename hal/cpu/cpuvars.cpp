/*
 * Finds the running processor's block by the index read through GS, checked before it selects an
 * entry.
 */
#include "hal/cpu/cpuvars.hpp"

#include "hal/cpu/x86_tables.hpp"
#include "lib/check.hpp"

namespace cpuvars {

CpuVars cpus[MAX_CPUS];

uint32_t currentId() { return x86::readGs32(ID_ASM_OFFSET); }

CpuVars& current() {
    uint32_t id = currentId();
    KCHECK(id < MAX_CPUS);
    return cpus[id];
}

} // namespace cpuvars
