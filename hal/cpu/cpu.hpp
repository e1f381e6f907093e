// Per-processor bring-up: the per-CPU block, GDT, TSS, IDT and GS base.
#pragma once

#include <stdint.h>

#include "hal/cpu/cpuvars.hpp"

namespace cpu {

// Bootstrap processor: builds and loads the shared IDT, then initPerCpu(0).
void initBsp();
// One processor's block, GDT, TSS, segment registers, IDT and GS bases.
// idx must be below cpuvars::MAX_CPUS.
void initPerCpu(uint32_t idx);
// Start-up report after initBsp: panics when the GDTR is not this kernel's
// table, else prints the "ready" line and the GDT snapshot line.
void reportBsp();

// RSP0 of the running processor's TSS: the stack entries from ring 3 use.
void setKernelRsp0(uint64_t top);
uint64_t kernelRsp0();
// The same on a block the caller has already looked up (the task-switch path
// touches several of its fields and looks it up once).
inline void setKernelRsp0(CpuVars& c, uint64_t top) { c.tss.setRsp0(top); }
inline uint64_t kernelRsp0(const CpuVars& c) { return c.tss.rsp0(); }

} // namespace cpu
