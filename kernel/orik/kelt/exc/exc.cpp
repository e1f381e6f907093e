#include "kernel/orik/kelt/exc/exc.hpp"

#include "hal/cpu/idt.hpp"
#include "hal/cpu/x86.hpp"
#include "hal/cpu/x86_tables.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"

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
        klog::panic("exc: #UD selftest handler not reached");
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
    klog::puts("[orik] PANIC: exception\r\n[orik]   vector=");
    klog::putDec(f->vector);
    klog::puts(" err=");
    klog::putHex(f->errCode());
    klog::puts("\r\n[orik]   rip=");
    klog::putHex(f->rip());
    klog::puts(" rsp=");
    klog::putHex(f->rsp());
    klog::puts(" rflags=");
    klog::putHex(f->rflags());
    if (reportsCr2(f->vector)) {
        klog::puts(" cr2=");
        klog::putHex(cr2);
    }
    klog::puts("\r\n[orik]   rax=");
    klog::putHex(f->rax);
    klog::puts(" rbx=");
    klog::putHex(f->rbx);
    klog::puts(" rcx=");
    klog::putHex(f->rcx);
    klog::puts(" rdx=");
    klog::putHex(f->rdx);
    klog::puts("\r\n[orik]   rsi=");
    klog::putHex(f->rsi);
    klog::puts(" rdi=");
    klog::putHex(f->rdi);
    klog::puts(" rbp=");
    klog::putHex(f->rbp);
    klog::puts("\r\n");
    x86::haltForever();
}

} // namespace exc
