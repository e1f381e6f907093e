#include "kernel/orik/kelt/bench/kbench.hpp"
#include "kernel/orik/kelt/bench/rawtask.hpp"

#include <stdint.h>

#include "hal/cpu/x86.hpp"
#include "hal/time/tsc.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/kelt/sched/sched.hpp"
#include "syscall_ids.hpp"

extern "C" const uint8_t kbenchUserStart[];
extern "C" const uint8_t kbenchUserEnd[];

namespace kbench {

static_assert(syscall_ids::THREAD_SELF == 4098 && syscall_ids::THREAD_EXIT == 4096,
              "user_loop.S hard-codes these call numbers");

namespace {

constexpr int SAMPLES = 20;

void report(Text name, uint64_t value) { klog::print("[orik] bench: {}={}\r\n", name, value); }

// The timer path, entered by software: the same stub, dispatcher and tick
// handler as the APIC's vector 32. With more than one tick of quantum left the
// tick only counts; on the last one the scheduler switches (to itself: slot 0
// is the only task, so the switch resumes the same frame with a full quantum).
void measureTicks() {
    uint64_t no_switch = ~0ull, with_switch = ~0ull, empty = ~0ull;
    x86::cli();
    for (int i = 0; i < SAMPLES; ++i) {
        uint64_t t0 = tsc::read();
        uint64_t t1 = tsc::read();
        if (t1 - t0 < empty)
            empty = t1 - t0;
        const bool switches = sched::currentTask()->quantum_left <= 1;
        t0 = tsc::read();
        asm volatile("int $0x20" ::: "memory");
        t1 = tsc::read();
        uint64_t& best = switches ? with_switch : no_switch;
        if (t1 - t0 < best)
            best = t1 - t0;
    }
    x86::sti();
    report("tsc_per_read_pair", empty);
    report("tsc_tick_no_switch", no_switch - empty);
    report("tsc_task_switch", with_switch - empty);
}

void startUserLoop() {
    if (!rawtask::spawn(kbenchUserStart, kbenchUserEnd).ok())
        klog::panic("bench: cannot start the user loop");
}

} // namespace

void run() {
    measureTicks();
    startUserLoop();
}

} // namespace kbench
