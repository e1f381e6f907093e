// Controllable stand-ins for the scheduler and the program loader, so the
// dispatcher's tests choose what the task table and a spawn answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/orik/kelt/sched/sched.hpp"
#include "lib/error.hpp"

namespace schedfake {

// Thrown by sched::exitCurrent, which never returns.
struct Exited {
    uint64_t code;
};

struct State {
    sched::Task current{};
    uint64_t ticks = 0;
    uint64_t yield_requests = 0;
    // What proc::spawnProgram answers: a pid, or an error when spawn_fails.
    bool spawn_fails = true;
    Error spawn_error = Error::NoPrograms;
    uint32_t spawn_pid = 0;
    std::vector<std::string> spawned_names;
};

State& state();
// Back to task 0 running, no ticks, spawns answering NoPrograms (each test's
// fresh instance).
void reset();

} // namespace schedfake
