#include "kernel/orik/kelt/klog/klog.hpp"

#include "hal/console/uart16550.hpp"
#include "hal/cpu/x86.hpp"
#include "kernel/orik/kelt/console/console.hpp"
#include "lib/logsink.hpp"

namespace klog {

void init() { uart16550::init(uart16550::Modem::DtrRtsOut2); }
Whole::Whole() : enabled_(x86::interruptsEnabled()) { x86::cli(); }

Whole::~Whole() {
    if (enabled_)
        x86::sti();
}

void putsHeld(Text s) {
    uart16550::puts(s);
    console::write(s);
}

void puts(Text s) {
    // Both copies with interrupts off: a task switch between or inside them
    // would put another task's text into the middle of this one on the
    // screen (a glyph half drawn over), or in another order than on COM1.
    const Whole whole;
    putsHeld(s);
}
void putHex(uint64_t value) { uart16550::putHex(value); }
void putDec(uint64_t value) { uart16550::putDec(value); }

void line(Text tag, Text message) { print("[{}] {}\r\n", tag, message); }

void panic(Text message) {
    print("[orik] PANIC: {}\r\n", message);
    x86::haltForever();
}

} // namespace klog

// The lower layers' way into this log.
namespace logsink {

void puts(Text s) { klog::puts(s); }
void panic(Text message) { klog::panic(message); }

} // namespace logsink
