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
    if (s.len > BYTES) {
        klog::puts(s);
        return;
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
