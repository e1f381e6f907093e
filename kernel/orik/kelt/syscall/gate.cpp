/*
 * Programs the SYSCALL registers at start-up, then reads them back and panics on a mismatch before
 * the gate is announced as armed.
 */
#include "kernel/orik/kelt/syscall/gate.hpp"

#include "hal/cpu/msr.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/kelt/mm/uaccess.hpp"
#include "messages.hpp"

namespace gate {

// The stub's SYSRET test and the user-pointer checks draw the same line.
static_assert(USER_LIMIT == uaccess::USER_MAX);

void init() {
    // EFER also holds the long-mode enable, so only the SCE bit is changed instead of writing the
    // whole register.
    msr::updateBits(msr::EFER, EFER_SCE, 0);
    msr::wrmsr(msr::STAR, STAR_VALUE);
    msr::wrmsr(msr::LSTAR, entryAddress());
    msr::wrmsr(msr::FMASK, FMASK_BITS);
}

bool verify() {
    const uint64_t efer = msr::rdmsr(msr::EFER);
    const uint64_t star = msr::rdmsr(msr::STAR);
    const uint64_t lstar = msr::rdmsr(msr::LSTAR);
    const uint64_t fmask = msr::rdmsr(msr::FMASK);
    // The shift by 32 leaves 0x00100008, the two selector bases, to compare.
    return (efer & EFER_SCE) != 0 && lstar == entryAddress() && fmask == FMASK_BITS &&
           (star >> STAR_SYSCALL_SHIFT) == (STAR_VALUE >> STAR_SYSCALL_SHIFT);
}

uint64_t entryAddress() { return reinterpret_cast<uint64_t>(&syscallEntry); }

void startStage() {
    init();
    if (!verify())
        klog::panic(msg::PANIC_GATE_SELFTEST);
    klog::print("[orik] syscall: gate armed, lstAr={x}\r\n", entryAddress());
}

} // namespace gate

// C linkage keeps the symbol unmangled for the assembly stub.
extern "C" void kernelSyscallTrap() { klog::panic(msg::PANIC_SYSCALL_RING0); }
