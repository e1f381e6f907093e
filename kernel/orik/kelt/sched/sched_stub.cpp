// Stand-in for the scheduler until it lands: the start-up context is the only
// task, no tick is counted yet, and nothing can exit because no user task can
// exist. Replace this file (and its line in kernel/orik/kelt/syscall/
// sources.cmake) with the real scheduler.
#include "kernel/orik/kelt/sched/sched.hpp"

#include "kernel/orik/kelt/klog/klog.hpp"

namespace sched {

namespace {

Task start_task{0, nullptr, 0, {0}, 0, 5, State::running, false, false};
bool yield_requested = false;

} // namespace

Task* currentTask() {
    return &start_task;
}

void requestYield() {
    yield_requested = true;
}

void exitCurrent(uint64_t) {
    klog::panic("sched: exitCurrent without a scheduler");
}

uint64_t tickCount() {
    return 0;
}

} // namespace sched
