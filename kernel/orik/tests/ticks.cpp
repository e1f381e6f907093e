// keltkrnl-ticks.elf: the timer really ticks. Once start-up is done, counts
// the timer ticks of one second of TSC time.
#include "hal/cpu/x86.hpp"
#include "hal/time/tsc.hpp"
#include "kernel/orik/kelt/kelt.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/kelt/sched/sched.hpp"

namespace {

void countTicks() {
    const uint64_t start_ticks = sched::tickCount();
    const uint64_t until = tsc::nowNs() + tsc::NS_PER_SECOND;
    while (tsc::nowNs() < until)
        x86::hlt();
    klog::print("[orik] test: ticks in 1s={}\r\n", sched::tickCount() - start_ticks);
}

} // namespace

kelt::Hooks kelt::hooks = {.after_start_up = &countTicks};
