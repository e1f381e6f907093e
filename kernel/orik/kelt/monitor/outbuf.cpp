#include "kernel/orik/kelt/monitor/outbuf.hpp"

#include "kernel/orik/kelt/klog/klog.hpp"

namespace outbuf {

namespace {

char gathered[BYTES];
uint64_t used = 0;

} // namespace

void put(Text s) {
    if (s.len > BYTES - used)
        flush();
    // The log holds interrupts off while it writes one call: a larger piece
    // goes out a buffer's worth at a time, so no text stops the clock for
    // longer than that.
    while (s.len > BYTES) {
        klog::puts(Text(s.ptr, BYTES));
        s = Text(s.ptr + BYTES, s.len - BYTES);
    }
    for (uint64_t i = 0; i < s.len; ++i)
        gathered[used + i] = s[i];
    used += s.len;
}

void flush() {
    if (used == 0)
        return;
    klog::puts(Text(gathered, used));
    used = 0;
}

} // namespace outbuf
