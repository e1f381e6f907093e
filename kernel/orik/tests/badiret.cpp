// keltkrnl-badiret.elf: the kernel's own IRETQ faults on its way to ring 3,
// after the SWAPGS that gave GS the user's base. The exception handler says
// which GS base it runs with before the dump: the entry must have found the
// user's base and swapped, or every per-CPU read in the handler would go
// through the user's base.
#include "hal/cpu/cpuvars.hpp"
#include "hal/cpu/idt.hpp"
#include "hal/cpu/msr.hpp"
#include "hal/cpu/x86.hpp"
#include "hal/entry/entry.hpp"
#include "kernel/orik/kelt/exc/exc.hpp"
#include "kernel/orik/kelt/kelt.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"

namespace {

void reportGsThenHandle(Frame* f) {
    const uint64_t gs = msr::rdmsr(msr::GS_BASE);
    const bool own = gs == reinterpret_cast<uint64_t>(&cpuvars::cpus[0]);
    klog::print("[orik] test: exception {} with GS base {x} ({})\r\n", f->vector, gs,
                own ? "this processor's block" : "not this processor's block");
    exc::handle(f);
}

// A return to ring 3 whose code selector names the TSS: IRETQ refuses it with
// #GP(0x28) in ring 0. The general registers reach the dump as set here.
void returnThroughABadFrame() {
    x86::cli();
    idt::setExceptionHandler(&reportGsThenHandle);
    alignas(16) uint64_t words[frame::SAVED_WORDS] = {};
    words[frame::SLOT_RAX] = 0xa0a0a0a0a0a0a0a0ull;
    words[frame::SLOT_RBX] = 0xb0b0b0b0b0b0b0b0ull;
    words[frame::SLOT_RSI] = 0x5151515151515151ull;
    words[frame::SLOT_HW + 0] = 0x400000;                         // RIP
    words[frame::SLOT_HW + 1] = GDT_SEL_TSS | GDT_SEL_RPL_MASK;   // CS
    words[frame::SLOT_HW + 2] = 0x202;                            // RFLAGS
    words[frame::SLOT_HW + 3] = 0x7fff1000;                       // RSP
    words[frame::SLOT_HW + 4] = GDT_SEL_UDATA | GDT_SEL_RPL_MASK; // SS
    cpuResumeAndIret(words);
}

} // namespace

kelt::Hooks kelt::hooks = {.after_start_up = &returnThroughABadFrame};
