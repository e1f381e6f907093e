#include "tests/kernel/syscall/sched_proc_fake.hpp"

#include "kernel/orik/kelt/proc/proc.hpp"

namespace schedfake {

namespace {
State the_state;
}

State& state() { return the_state; }

void reset() {
    the_state = State{};
    the_state.current.state = sched::State::running;
}

} // namespace schedfake

namespace sched {

Task* currentTask() { return &schedfake::state().current; }
// What the inline currentTid reads (and checks): the fake's one task, whose
// address reset() never changes.
Task* detail::current_task = &schedfake::state().current;
void requestYield() { ++schedfake::state().yield_requests; }
void exitCurrent(uint64_t code) { throw schedfake::Exited{code}; }
uint64_t tickCount() { return schedfake::state().ticks; }

} // namespace sched

namespace proc {

Result<Loaded> spawnProgram(Text name) {
    auto& s = schedfake::state();
    s.spawned_names.emplace_back(name.ptr, name.len);
    if (s.spawn_fails)
        return s.spawn_error;
    return Loaded{0x401000, {}, {0}, s.spawn_pid};
}

} // namespace proc
