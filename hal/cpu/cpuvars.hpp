// The per-CPU block: one per processor, reached through the GS base in kernel
// mode. The assembly reads fields at fixed offsets (hal/entry/cpu_offsets.h),
// so the layout is checked field by field below.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "hal/cpu/tss.hpp"
#include "hal/entry/cpu_offsets.h"
#include "hal/entry/gate_abi.h"

namespace cpuvars {

constexpr uint32_t MAX_CPUS = 8;
constexpr uint32_t PCPU_AREA_SIZE = 16384;
constexpr uint32_t IST1_SIZE = 16384;
constexpr uint32_t GDT_ENTRIES = 7;
constexpr uint32_t TABLE_IMAGE_SIZE = 10; // GDTR/IDTR: u16 limit, u64 base

constexpr uint32_t OFF_USER_RSP = CPUVARS_OFF_USER_RSP;
constexpr uint32_t OFF_KERNEL_RSP = CPUVARS_OFF_KERNEL_RSP;
constexpr uint32_t OFF_CPU_ID = CPUVARS_OFF_CPU_ID;
// The assembly's read of the processor index uses the same field.
constexpr uint32_t ID_ASM_OFFSET = CPUVARS_OFF_CPU_ID;
// kernel_rsp holds a kernel stack top less this skew: the system-call entry
// starts from there and keeps the dispatcher's stack 16-byte aligned.
constexpr uint64_t KERNEL_RSP_SKEW = GATE_STACK_ALIGN_SKEW;

} // namespace cpuvars

struct alignas(64) CpuVars {
    uint8_t pcpu_area[cpuvars::PCPU_AREA_SIZE]; // reserved, unused by the kernel
    uint64_t user_rsp;                          // parked by the system-call entry
    uint64_t kernel_rsp;                        // stack the system-call entry switches to
    uint32_t cpu_id;                            // index of this block in cpus
    uint32_t _pad;
    uint64_t _pad2;
    uint64_t gdt[cpuvars::GDT_ENTRIES];
    uint8_t gdtr[cpuvars::TABLE_IMAGE_SIZE];
    uint8_t _pad3[14];
    Tss tss;
    uint64_t _pad4;
    alignas(16) uint8_t ist1[cpuvars::IST1_SIZE]; // double-fault stack, also the first RSP0
};

static_assert(offsetof(CpuVars, user_rsp) == CPUVARS_OFF_USER_RSP);
static_assert(offsetof(CpuVars, kernel_rsp) == CPUVARS_OFF_KERNEL_RSP);
static_assert(offsetof(CpuVars, cpu_id) == CPUVARS_OFF_CPU_ID);
static_assert(offsetof(CpuVars, gdt) == CPUVARS_OFF_GDT);
static_assert(offsetof(CpuVars, gdtr) == CPUVARS_OFF_GDTR);
static_assert(offsetof(CpuVars, tss) == CPUVARS_OFF_TSS);
static_assert(offsetof(CpuVars, ist1) == CPUVARS_OFF_IST1);
static_assert(sizeof(CpuVars) % 64 == 0);

namespace cpuvars {

// Zero-initialised; index 0 is the bootstrap processor.
extern CpuVars cpus[MAX_CPUS];

// cpu_id of the running processor, read through GS. Valid in kernel mode once
// cpu.initPerCpu has set GS_BASE for this processor.
uint32_t currentId();

// The running processor's block (its index is checked).
CpuVars& current();

// The kernel stack the system-call entry of processor `c` switches to: the
// scheduler installs each task's stack top here, beside RSP0 in c's TSS.
// Unsigned wrap-around makes kernelStack the exact inverse for every top.
inline void setKernelStack(CpuVars& c, uint64_t top) { c.kernel_rsp = top - KERNEL_RSP_SKEW; }
// The top last given to setKernelStack for `c`.
inline uint64_t kernelStack(const CpuVars& c) { return c.kernel_rsp + KERNEL_RSP_SKEW; }

} // namespace cpuvars
