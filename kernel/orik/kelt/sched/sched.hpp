// The scheduler: a fixed table of tasks on the bootstrap processor, switched
// round robin by the timer tick. This header holds what the system-call layer
// needs; the scheduler itself adds the rest.
#pragma once

#include <stdint.h>

#include "kernel/orik/kelt/mm/vmm.hpp"

namespace sched {

constexpr uint32_t MAX_TASKS = 32;

enum class State : uint8_t { unused = 0, ready = 1, running = 2 };

struct Task {
    uint64_t frame_base; // the saved frame on the task's kernel stack; 0 when empty
    uint8_t* stack;      // the task's kernel stack; null when empty
    uint64_t stack_len;
    vmm::AddressSpace aspace;
    uint32_t tid; // equals the slot index
    uint32_t quantum_left;
    State state;
    bool user;
    bool preempt_reported;
};

// The running task; never null once the scheduler is up.
Task* currentTask();

// Asks for a switch at the next timer tick; returns at once.
void requestYield();

// Ends the running task and switches to the next; never returns.
[[noreturn]] void exitCurrent(uint64_t code);

// Timer ticks since the timer started (one per 10 ms).
uint64_t tickCount();

} // namespace sched
