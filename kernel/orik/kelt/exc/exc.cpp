#include "kernel/orik/kelt/exc/exc.hpp"

#include "hal/cpu/idt.hpp"
#include "hal/cpu/x86.hpp"
#include "hal/cpu/x86_tables.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "messages.hpp"

namespace exc {

namespace {

// True only between arming the self-test and the handler's acknowledgement.
// volatile: it is written by the handler behind the UD2's back.
volatile bool selftest_armed = false;

bool reportsCr2(uint64_t vector) { return vector == VEC_STACK_FAULT || vector == VEC_PAGE_FAULT; }

} // namespace

void init() {
    idt::setExceptionHandler(handle);
    selftest_armed = true;
    x86::ud2();
    if (selftest_armed) {
        selftest_armed = false;
        klog::panic(msg::PANIC_EXC_SELFTEST);
    }
}

void handle(Frame* f) {
    if (f->vector == VEC_INVALID_OPCODE && selftest_armed) {
        selftest_armed = false;
        klog::line("orik", "exc: #UD selftest ok");
        f->setRip(f->rip() + UD2_LENGTH);
        return;
    }
    dumpAndHalt(f);
}

uint64_t readCr2() { return x86::readCr2(); }

void dumpAndHalt(Frame* f) {
    // CR2 first, before printing could take a fault of its own and replace it.
    uint64_t cr2 = reportsCr2(f->vector) ? readCr2() : 0;
    klog::print(msg::KERNEL_PANIC, Text(msg::KERNEL_PANIC_EXCEPTION));
    klog::print("[orik]   vector={} err={x}\r\n", f->vector, f->errCode());
    klog::print("[orik]   rip={x} rsp={x} rflags={x}", f->rip(), f->rsp(), f->rflags());
    if (reportsCr2(f->vector))
        klog::print(" cr2={x}", cr2);
    klog::print("\r\n");
    klog::print("[orik]   rax={x} rbx={x} rcx={x} rdx={x}\r\n", f->rax, f->rbx, f->rcx, f->rdx);
    klog::print("[orik]   rsi={x} rdi={x} rbp={x}\r\n", f->rsi, f->rdi, f->rbp);
    x86::haltForever();
}

} // namespace exc
