#include "kernel/orik/kelt/sched/sched.hpp"

#include <bit>

#include "hal/cpu/cpu.hpp"
#include "hal/cpu/cpuvars.hpp"
#include "hal/cpu/gdt.hpp"
#include "hal/cpu/idt.hpp"
#include "hal/entry/entry.hpp"
#include "hal/input/input.hpp"
#include "hal/intr/lapic.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/kelt/mm/heap.hpp"
#include "lib/check.hpp"
#include "messages.hpp"

namespace sched {

static_assert(TIMER_VECTOR == lapic::TIMER_VECTOR);
static_assert(MAX_TASKS == 32, "the ready set is one 32-bit mask");
static_assert(STACK_PAGES_BYTES % STACK_ALIGN == 0 && STACK_ALIGN % 16 == 0,
              "stack tops must stay 16-byte aligned for the frames built on them");

namespace {

Task tasks[MAX_TASKS];
uint32_t current = 0;

} // namespace

Task* detail::current_task = &tasks[0];

namespace {
uint64_t tick_count = 0;
bool yield_requested = false;
// Bit s set exactly when tasks[s].state is ready, so that choosing the next
// task is a rotate and a bit scan instead of a walk over the whole table.
// Every state change goes through setState to keep the two in step.
uint32_t ready_mask = 0;
// The bootstrap processor's block, the only one that ever schedules: looked
// up (and its index checked) once, so a switch installs the stacks without
// reading GS.
CpuVars* sched_cpu = nullptr;

// Each task's x87/SSE registers while it is not running. The frame alone
// does not hold them, and user programs use SSE freely: without this, two
// programs preempting each other would see each other's vector registers.
// The kernel is compiled without SSE and x87 code, so between two switches
// the live registers always belong to the running task.
alignas(x86::FX_AREA_ALIGN) uint8_t fx_areas[MAX_TASKS][x86::FX_AREA_BYTES];
static_assert(sizeof fx_areas[0] % x86::FX_AREA_ALIGN == 0);

void resetFxArea(uint32_t slot) {
    uint8_t* area = fx_areas[slot];
    __builtin_memset(area, 0, x86::FX_AREA_BYTES);
    __builtin_memcpy(area + FX_OFF_FCW, &FX_DEFAULT_FCW, sizeof FX_DEFAULT_FCW);
    __builtin_memcpy(area + FX_OFF_MXCSR, &FX_DEFAULT_MXCSR, sizeof FX_DEFAULT_MXCSR);
}

uint64_t stackTop(const Task& t) { return reinterpret_cast<uint64_t>(t.stack) + t.stack_len; }

const uint64_t* frameWords(const Task& t) {
    return reinterpret_cast<const uint64_t*>(t.frame_base);
}

// The frame IRETQ enters a new task with: registers 0, ring 3 at `entry` on
// `user_stack_top`, interrupts on. The heap does not clear what it hands out.
uint64_t buildUserFrame(uint8_t* stack, uint64_t entry, uint64_t user_stack_top) {
    auto* words = reinterpret_cast<uint64_t*>(stack + STACK_PAGES_BYTES - FRAME_BYTES);
    for (uint32_t s = 0; s < frame::SLOT_HW; ++s)
        words[s] = 0;
    words[frame::SLOT_HW + 0] = entry;
    words[frame::SLOT_HW + 1] = gdt::SEL_UCODE_R3;
    words[frame::SLOT_HW + 2] = USER_RFLAGS;
    words[frame::SLOT_HW + 3] = user_stack_top;
    words[frame::SLOT_HW + 4] = gdt::SEL_UDATA_R3;
    return reinterpret_cast<uint64_t>(words);
}

constexpr uint32_t slotBit(uint32_t slot) { return 1u << slot; }

// spawnUser runs with interrupts on: were its update of the mask a load and a
// separate store, a tick in between could switch away and back, and the store
// would undo what the tasks that ran meanwhile changed. Each update is one
// read-modify-write instruction, which an interrupt cannot split.
void setState(Task& t, State s) {
    t.state = s;
    if (s == State::ready)
        __atomic_fetch_or(&ready_mask, slotBit(t.tid), __ATOMIC_RELAXED);
    else
        __atomic_fetch_and(&ready_mask, ~slotBit(t.tid), __ATOMIC_RELAXED);
}

// Every switch loads CR3, even when it does not change: that load is the
// kernel's only TLB flush. (The helpers of a switch are forced inline: the
// compiler takes the calls in front of a call that never returns for cold.)
[[gnu::always_inline]] inline void loadAddressSpace(const Task& t) {
    const vmm::AddressSpace target = t.aspace.pml4_phys != 0 ? t.aspace : vmm::kernelSpace();
    if (target.pml4_phys != 0)
        vmm::switchTo(target);
}

// The slot to run after slot `from` (the current one): the first ready one
// after it, wrapping around; else `from` again when its task can go on, else
// slot 0.
uint32_t pickNext(uint32_t from, bool current_alive) {
    const uint32_t others = ready_mask & ~slotBit(from);
    if (others == 0)
        return current_alive ? from : 0;
    // Rotated so that bit k stands for slot first + k (mod 32): the lowest
    // set bit is the first ready slot in round-robin order.
    const uint32_t first = (from + 1) % MAX_TASKS;
    return (first + static_cast<uint32_t>(std::countr_zero(std::rotr(others, first)))) % MAX_TASKS;
}

// The line of reportUserPreempt, kept out of the tick handler, which inlines
// the test in front of it.
[[gnu::noinline, gnu::cold]] void printUserPreempt(Task* t) {
    t->preempt_reported = true;
    klog::print("[orik] sched: preempt user pid={} ticks={}\r\n", t->tid, tick_count);
}

[[gnu::always_inline]] inline void reportPreempt(Task* t) {
    if (t->user && !t->preempt_reported) [[unlikely]]
        printUserPreempt(t);
}

[[gnu::always_inline]] inline void installStacks(const Task* t) {
    if (t->stack_len == 0)
        return;
    const uint64_t top = stackTop(*t);
    CpuVars& cpu_vars = *sched_cpu;
    cpu::setKernelRsp0(cpu_vars, top);
    cpuvars::setKernelStack(cpu_vars, top);
    checkKernelStacks(cpu_vars);
}

// switchNext's body, inline in the tick handler's way through a switch.
[[gnu::always_inline, noreturn]] inline void switchAway();

// The tick handler's way out through a switch, apart from it so that the
// way without one stays as short as it was.
[[gnu::noinline, noreturn]] void preemptAndSwitch(Task* cur) {
    input::poll();
    lapic::sendEoi();
    reportPreempt(cur);
    switchAway();
}

} // namespace

void init() {
    sched_cpu = &cpuvars::current();
    Task& idle = tasks[0];
    idle = Task{};
    idle.tid = 0;
    idle.quantum_left = QUANTUM;
    setState(idle, State::running);
    const auto stack = heap::alloc(STACK_PAGES_BYTES, STACK_ALIGN);
    if (!stack)
        klog::panic(msg::PANIC_IDLE_STACK);
    idle.stack = *stack;
    idle.stack_len = STACK_PAGES_BYTES;
    // Replaced by the live registers at the first switch away.
    resetFxArea(0);
    applyKernelStack(&idle);
    current = 0;
    detail::current_task = &idle;

    idt::registerIrq(TIMER_VECTOR, &onTimerTick);
    idt::registerIrq(YIELD_VECTOR, &onYield);
    // A switch to itself: onYield records the start-up context's frame as
    // slot 0's, finds nothing else ready and resumes right after the INT.
    // Software interrupts ignore IF, so this works before interrupts are on.
    x86::int0x30();
    klog::line("sched", "preemptive online");
}

std::optional<uint32_t> findFreeSlot() {
    for (uint32_t slot = 0; slot < MAX_TASKS; ++slot)
        if (tasks[slot].state == State::unused)
            return slot;
    return std::nullopt;
}

Result<uint32_t> spawnUser(uint64_t entry, uint64_t user_stack_top, vmm::AddressSpace aspace) {
    const auto slot = findFreeSlot();
    if (!slot)
        return Error::NoTaskSlot;
    const auto stack = heap::alloc(STACK_PAGES_BYTES, STACK_ALIGN);
    if (!stack)
        return Error::NoMemory;

    Task& t = tasks[*slot];
    t.tid = *slot;
    t.stack = *stack;
    t.stack_len = STACK_PAGES_BYTES;
    t.frame_base = buildUserFrame(*stack, entry, user_stack_top);
    t.aspace = aspace;
    t.preempt_reported = false;
    t.quantum_left = QUANTUM;
    t.ticks_run = 0;
    t.user = true;
    resetFxArea(*slot);
    dumpUserFrame(&t);
    klog::print(msg::PROC_SPAWNED, *slot, entry);

    // Start-up spawns with interrupts on: once the task is ready a tick may
    // run it, change its frame or even end it and hand its slot on. So it is
    // published only after everything above has read it, and the state is
    // the last store the compiler may emit.
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    setState(t, State::ready);
    return *slot;
}

Task* currentTask() { return &tasks[current]; }

void requestYield() { yield_requested = true; }

bool takeYieldRequest() {
    const bool requested = yield_requested;
    yield_requested = false;
    return requested;
}

void onTimerTick(Frame* f) {
    ++tick_count;
    Task& cur = *detail::current_task;
    cur.frame_base = reinterpret_cast<uint64_t>(f);
    ++cur.ticks_run;
    const uint32_t q = cur.quantum_left;
    cur.quantum_left = q > 0 ? q - 1 : 0;
    const bool yield = takeYieldRequest();
    // Each way out polls the input (what was typed since the last tick goes
    // to the input ring) and ends the interrupt. On the way without a switch
    // both come last, so a tick pays for them no more than the two port
    // reads and a jump; the gate keeps interrupts off until the IRETQ either
    // way, and a switch never comes back.
    if (q <= 1 || yield)
        preemptAndSwitch(&cur);
    input::poll();
    lapic::sendEoi();
}

void onYield(Frame* f) {
    detail::current_task->frame_base = reinterpret_cast<uint64_t>(f);
    lapic::sendEoi();
    switchNext();
}

void exitCurrent(uint64_t code) {
    // Slot 0 is the idle loop and runs no program that could exit.
    KCHECK(current != 0 && current < MAX_TASKS);
    Task& cur = tasks[current];
    klog::print(msg::TASK_EXITED, cur.tid, code);
    // Stack, address space and frames are abandoned, not returned: nothing
    // below has a free operation. This code runs on, and leaves, that stack.
    setState(cur, State::unused);
    cur.user = false;
    cur.frame_base = 0;
    cur.stack = nullptr;
    cur.stack_len = 0;
    cur.aspace = {0};
    switchNext();
}

void switchNext() { switchAway(); }

namespace {

[[gnu::always_inline, noreturn]] inline void switchAway() {
    // Read once: the mask's atomic updates would make the compiler read it
    // again after each.
    const uint32_t slot = current;
    KCHECK(slot < MAX_TASKS);
    Task& cur = *detail::current_task;
    const bool alive = cur.state != State::unused;
    if (cur.state == State::running)
        setState(cur, State::ready);
    // An exited task's registers are nobody's any more.
    if (alive)
        x86::fxsave(fx_areas[slot]);

    const uint32_t next_slot = pickNext(slot, alive);
    Task& next = tasks[next_slot];
    KCHECK(next.frame_base != 0);
    setState(next, State::running);
    next.quantum_left = QUANTUM;
    current = next_slot;
    detail::current_task = &next;

    installStacks(&next);
    loadAddressSpace(next);
    x86::fxrstor(fx_areas[next_slot]);
    cpuResumeAndIret(reinterpret_cast<uint64_t*>(next.frame_base));
}

} // namespace

void applyKernelStack(const Task* t) { installStacks(t); }

void checkKernelStacks() { checkKernelStacks(cpuvars::current()); }

void checkKernelStacks(const CpuVars& cpu_vars) {
    if (cpuvars::kernelStack(cpu_vars) != cpu::kernelRsp0(cpu_vars))
        klog::panic(msg::PANIC_RSP0_STACK);
}

void reportUserPreempt(Task* t) { reportPreempt(t); }

void dumpUserFrame(const Task* t) {
    const uint64_t* words = frameWords(*t);
    klog::print("[orik] sched: user frame rip={x} cs={x} rflags={x} rsp={x} ss={x}\r\n",
                words[frame::SLOT_HW + 0], words[frame::SLOT_HW + 1], words[frame::SLOT_HW + 2],
                words[frame::SLOT_HW + 3], words[frame::SLOT_HW + 4]);
}

uint64_t tickCount() { return tick_count; }

std::optional<uint32_t> nextInUse(uint32_t from) {
    for (uint32_t slot = from; slot < MAX_TASKS; ++slot)
        if (tasks[slot].state != State::unused)
            return slot;
    return std::nullopt;
}

uint64_t stacksLeft() { return heap::left() / STACK_PAGES_BYTES; }

const Task& task(uint32_t slot) {
    KCHECK(slot < MAX_TASKS);
    return tasks[slot];
}

const uint8_t* fxArea(uint32_t slot) {
    KCHECK(slot < MAX_TASKS);
    return fx_areas[slot];
}

void reset() {
    for (auto& t : tasks)
        t = Task{};
    __builtin_memset(fx_areas, 0, sizeof fx_areas);
    current = 0;
    detail::current_task = &tasks[0];
    tick_count = 0;
    yield_requested = false;
    ready_mask = 0;
    sched_cpu = nullptr;
}

} // namespace sched
