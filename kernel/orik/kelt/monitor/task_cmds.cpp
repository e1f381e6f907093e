// The commands about tasks and memory: ps, mem and run.
#include "hal/cpu/x86.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/kelt/mm/heap.hpp"
#include "kernel/orik/kelt/mm/pmm.hpp"
#include "kernel/orik/kelt/mm/vmm.hpp"
#include "kernel/orik/kelt/monitor/cmds.hpp"
#include "kernel/orik/kelt/proc/proc.hpp"
#include "kernel/orik/kelt/sched/sched.hpp"

namespace cmds {

namespace {

constexpr Text stateName(sched::State s) {
    switch (s) {
    case sched::State::unused:
        return "unused";
    case sched::State::ready:
        return "ready";
    case sched::State::running:
        return "running";
    }
    return "?";
}

// The task in `slot` as one consistent copy: a tick in the middle of the
// reads could switch tasks and change it.
sched::Task copyOf(uint32_t slot) {
    x86::cli();
    const sched::Task t = sched::task(slot);
    x86::sti();
    return t;
}

Text programOf(const sched::Task& t) {
    if (!t.user)
        return "(kernel: idle loop and monitor)";
    const Text name = proc::programName(t.tid);
    return name.empty() ? Text("(unnamed)") : name;
}

} // namespace

bool ps(const cmdparse::Args&) {
    klog::print("  tid  state         ticks  root                program\r\n");
    for (std::optional<uint32_t> slot = sched::nextInUse(0); slot;
         slot = sched::nextInUse(*slot + 1)) {
        const sched::Task t = copyOf(*slot);
        if (t.state == sched::State::unused)
            continue; // ended between the look-up and the copy
        const uint64_t root =
            t.aspace.pml4_phys != 0 ? t.aspace.pml4_phys : vmm::kernelSpace().pml4_phys;
        const Text state = stateName(t.state);
        klog::print("  {}{}  {}{}{}{}  {x}  {}\r\n", padFor(t.tid, 3), t.tid, state,
                    blanks(8 - state.len), padFor(t.ticks_run, 10), t.ticks_run, root,
                    programOf(t));
    }
    return true;
}

bool mem(const cmdparse::Args&) {
    klog::print("frames: {} free, {} handed out\r\n", pmm::freeCount(), pmm::handedOut());
    klog::print("bootstrap heap: {} of {} bytes used, {} left\r\n", heap::used(), heap::capacity(),
                heap::left());
    klog::print("task stacks left: {} (one per spawn, never given back)\r\n", sched::stacksLeft());
    return true;
}

bool run(const cmdparse::Args& args) {
    const Text name = args.arg(0);
    if (name.len > proc::NAME_MAX) {
        klog::print("run: a program name has at most {} bytes\r\n", proc::NAME_MAX);
        return true;
    }
    // As in the spawn system call: interrupts off, so that no program's
    // spawn overlaps this one (they share the dynamic linker's table).
    x86::cli();
    const Result<proc::Loaded> loaded = proc::spawnProgram(name);
    x86::sti();
    if (loaded.ok())
        klog::print("run: {} is tid {}\r\n", name, loaded.value().pid);
    else
        klog::print("run: {}: {}\r\n", name, errorName(loaded.error()));
    return true;
}

} // namespace cmds
