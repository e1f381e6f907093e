// The scheduler: a fixed table of tasks on the bootstrap processor, switched
// preemptively, round robin, by the timer tick. Slot 0 is the start-up
// context (which ends as the idle loop); every other slot holds one user
// program. A task's saved context is the interrupt frame on its own kernel
// stack plus its x87/SSE image; a switch installs the next task's kernel
// stack, loads its address space, restores its vector state and resumes its
// frame with IRETQ.
#pragma once

#include <optional>
#include <stdint.h>

#include "hal/cpu/cpuvars.hpp"
#include "hal/cpu/frame.hpp"
#include "hal/cpu/x86_tables.hpp"
#include "kernel/orik/kelt/mm/vmm.hpp"
#include "lib/check.hpp"
#include "lib/error.hpp"

namespace sched {

constexpr uint32_t MAX_TASKS = 32;
// Timer ticks (10 ms each) a task runs before the next ready one is chosen.
constexpr uint32_t QUANTUM = 5;
// Kernel stack of every task, from the bootstrap heap. It holds a size in
// bytes (four 4 KiB pages), like Task::stack_len: the name reads like a page
// count, but it is the scheduler's fixed, published name for this limit, so it
// stays and this comment says what it holds.
constexpr uint64_t STACK_PAGES_BYTES = 16384;
constexpr uint64_t STACK_ALIGN = 16;
constexpr uint8_t TIMER_VECTOR = 32;
constexpr uint8_t YIELD_VECTOR = 48; // INT 0x30

// First frame of a new user task: IF set plus the always-one bit 1.
constexpr uint64_t RFLAGS_RESERVED = 1u << 1;
constexpr uint64_t RFLAGS_IF = 1u << 9;
constexpr uint64_t USER_RFLAGS = RFLAGS_IF | RFLAGS_RESERVED;
static_assert(USER_RFLAGS == 0x202);
// The frame of a task that has not run yet sits where the processor builds
// that of a timer interrupt taken in ring 3: 21 words below the stack top.
constexpr uint64_t FRAME_BYTES = FRAME_OFF(FRAME_SAVED_WORDS);
static_assert(FRAME_BYTES == 168);

// The x87/SSE image of a task that has not run yet (SDM vol. 1, table 10-2):
// FCW 0x037F (all exceptions masked, extended precision, round to nearest),
// MXCSR 0x1F80 (all SIMD exceptions masked), everything else 0 (an empty x87
// stack: the abridged tag word 0 marks every register empty).
constexpr uint32_t FX_OFF_FCW = 0;
constexpr uint32_t FX_OFF_MXCSR = 24;
constexpr uint16_t FX_DEFAULT_FCW = 0x037F;
constexpr uint32_t FX_DEFAULT_MXCSR = 0x1F80;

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
    uint64_t ticks_run; // timer ticks that found this task running
};

// Start-up, after the local APIC and before the timer: slot 0 becomes the
// running start-up context with its own kernel stack, the timer and yield
// vectors get their handlers, and one INT 0x30 records the start-up
// context's frame. Prints "[sched] preemptive online". Stops with
// "sched: idle 内核栈分配失败" when the heap has no stack for it.
void init();

// A ready user task that enters at `entry` with `user_stack_top` in ring 3
// under `aspace`. Errors: NoTaskSlot (table full), NoMemory (no kernel stack
// left in the heap); the table is unchanged then. Logs the new frame and the
// spawn line.
Result<uint32_t> spawnUser(uint64_t entry, uint64_t user_stack_top, vmm::AddressSpace aspace);

// The lowest unused slot.
std::optional<uint32_t> findFreeSlot();

// The running task; never null once the scheduler is up.
Task* currentTask();

namespace detail {
// The running task, moved along with `current` by every switch: what
// currentTid reads, inline in the system call that asks for it.
extern Task* current_task;
} // namespace detail

// Its tid, checked to be a task table index.
inline uint32_t currentTid() {
    const uint32_t tid = detail::current_task->tid;
    KCHECK(tid < MAX_TASKS);
    return tid;
}

// Asks for a switch at the next timer tick; returns at once.
void requestYield();
// Whether a switch was requested since the last tick; clears the request.
bool takeYieldRequest();

// Vector 32 and vector 48 handlers.
void onTimerTick(Frame* f);
void onYield(Frame* f);

// Ends the running task and switches to the next; never returns.
[[noreturn]] void exitCurrent(uint64_t code);

// Chooses the next ready slot after the current one (the current one again,
// or slot 0 after an exit, when there is none) and resumes it.
[[noreturn]] void switchNext();

// RSP0 and the system-call stack onto t's kernel stack top; nothing for a
// task without a stack. Stops with "sched: RSP0 与 syscall 入口栈不在同一个栈"
// when the two disagree afterwards.
void applyKernelStack(const Task* t);
// The comparison applyKernelStack ends with: the system-call stack top must
// be RSP0, else the panic above.
void checkKernelStacks();
// The same for the block of the running processor the caller already holds.
void checkKernelStacks(const CpuVars& cpu_vars);

// "[orik] sched: preempt user pid=<tid> ticks=<ticks>", once per user task.
void reportUserPreempt(Task* t);
// "[orik] sched: user frame rip=... cs=... rflags=... rsp=... ss=..." read
// back from t's saved frame.
void dumpUserFrame(const Task* t);

// Timer ticks since the timer started (one per 10 ms).
uint64_t tickCount();

// The lowest slot at or after `from` whose task is in use; absent when there
// is none. With task(), the way to look at every task.
std::optional<uint32_t> nextInUse(uint32_t from);

// Kernel stacks the bootstrap heap has left: how many more tasks can ever be
// made, as the heap frees nothing.
uint64_t stacksLeft();

// Slot `slot` of the table (below MAX_TASKS), for inspection.
const Task& task(uint32_t slot);
// Slot `slot`'s saved x87/SSE image (x86::FX_AREA_BYTES, 16-byte aligned).
const uint8_t* fxArea(uint32_t slot);

// Back to the empty table (each test's fresh instance; the kernel never
// resets the scheduler).
void reset();

} // namespace sched
