#include "kernel/orik/kelt/klog/klog.hpp"

#include "hal/console/uart16550.hpp"
#include "hal/cpu/x86.hpp"
#include "lib/check.hpp"
#include "lib/logsink.hpp"
#include "messages.hpp"

namespace klog {

namespace {

Sink sinks[MAX_SINKS] = {};
uint32_t sink_count = 0;

} // namespace

void init() { uart16550::init(uart16550::Modem::DtrRtsOut2); }

void addSink(Sink sink) {
    const Whole whole;
    for (uint32_t i = 0; i < sink_count; ++i)
        if (sinks[i] == sink)
            return;
    KCHECK(sink_count < MAX_SINKS);
    sinks[sink_count++] = sink;
}

void removeSink(Sink sink) {
    const Whole whole;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < sink_count; ++i)
        if (sinks[i] != sink)
            sinks[kept++] = sinks[i];
    sink_count = kept;
}
Whole::Whole() : enabled_(x86::interruptsEnabled()) { x86::cli(); }

Whole::~Whole() {
    if (enabled_)
        x86::sti();
}

void putsHeld(Text s) {
    uart16550::puts(s);
    for (uint32_t i = 0; i < sink_count; ++i)
        sinks[i](s);
}

void puts(Text s) {
    // Every copy with interrupts off: a task switch between or inside them
    // would put another task's text into the middle of this one on the
    // screen (a glyph half drawn over), or in another order than on COM1.
    const Whole whole;
    putsHeld(s);
}
void putHex(uint64_t value) { uart16550::putHex(value); }
void putDec(uint64_t value) { uart16550::putDec(value); }

void line(Text tag, Text message) { print("[{}] {}\r\n", tag, message); }

void panic(Text message) {
    print(msg::KERNEL_PANIC, message);
    x86::haltForever();
}

} // namespace klog

// The lower layers' way into this log.
namespace logsink {

void puts(Text s) { klog::puts(s); }
void panic(Text message) { klog::panic(message); }

} // namespace logsink
