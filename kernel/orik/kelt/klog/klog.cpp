#include "kernel/orik/kelt/klog/klog.hpp"

#include "hal/console/uart16550.hpp"
#include "hal/cpu/x86.hpp"

namespace klog {

void init() { uart16550::init(); }
void puts(Text s) { uart16550::puts(s); }
void putHex(uint64_t value) { uart16550::putHex(value); }
void putDec(uint64_t value) { uart16550::putDec(value); }

void line(Text tag, Text message) {
    puts("[");
    puts(tag);
    puts("] ");
    puts(message);
    puts("\r\n");
}

void panic(Text message) {
    puts("[orik] PANIC: ");
    puts(message);
    puts("\r\n");
    x86::haltForever();
}

} // namespace klog
