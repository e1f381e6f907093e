#include "hal/cpu/cpu.hpp"

#include "hal/cpu/cpuvars.hpp"
#include "hal/cpu/gdt.hpp"
#include "hal/cpu/idt.hpp"
#include "hal/cpu/msr.hpp"
#include "lib/check.hpp"
#include "lib/logsink.hpp"
#include "messages.hpp"

namespace cpu {

void initBsp() {
    idt::init();
    initPerCpu(0);
}

void initPerCpu(uint32_t idx) {
    KCHECK(idx < cpuvars::MAX_CPUS);
    CpuVars& c = cpuvars::cpus[idx];
    c.cpu_id = idx;
    gdt::buildFor(c);
    // Until the scheduler installs a task's kernel stack, entries from ring 3
    // land on the double-fault stack too.
    uint64_t ist1_top = reinterpret_cast<uint64_t>(&c.ist1[0]) + sizeof(c.ist1);
    c.tss.setRsp0(ist1_top);
    c.tss.setIst1(ist1_top);
    c.tss.setIoBitmapOffset(tss::NO_IO_BITMAP);
    gdt::loadFor(c);
    idt::load();
    // Loading GS in loadFor may have cleared the GS base, so the bases come
    // after it.
    // Kernel mode runs with GS on this block; user mode with 0, exchanged by
    // SWAPGS on every entry from and exit to ring 3.
    msr::wrmsr(msr::GS_BASE, reinterpret_cast<uint64_t>(&c));
    msr::wrmsr(msr::KERNEL_GS_BASE, 0);
}

void reportBsp() {
    if (!gdt::verifyLoaded())
        logsink::panic(msg::PANIC_CPU_GDTR);
    logsink::print("[orik] cpu: gdt/idt/tss ready\r\n");
    gdt::Snapshot s = gdt::snapshot();
    logsink::print("[orik] cpu: gdt kcode={x} ucode={x} udata={x} limit={x}\r\n", s.kcode, s.ucode,
                   s.udata, s.limit);
}

void setKernelRsp0(uint64_t top) { setKernelRsp0(cpuvars::current(), top); }
uint64_t kernelRsp0() { return kernelRsp0(cpuvars::current()); }

} // namespace cpu
