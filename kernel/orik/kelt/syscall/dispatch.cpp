#include "kernel/orik/kelt/syscall/dispatch.hpp"

#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/kelt/mm/uaccess.hpp"
#include "kernel/orik/kelt/proc/proc.hpp"
#include "kernel/orik/kelt/sched/sched.hpp"
#include "kernel/orik/kelt/syscall/syscallnames.hpp"
#include "lib/check.hpp"
#include "lib/fmt.hpp"
#include "messages.hpp"

namespace dispatch {

namespace {

constexpr uint64_t NOT_REPORTED = ~0ull;

struct ReportSlots {
    uint64_t number[REPORT_SLOTS];
    uint64_t calls[REPORT_SLOTS]; // how often each number was called
};

constexpr ReportSlots emptySlots() {
    ReportSlots s{};
    for (uint64_t& n : s.number)
        n = NOT_REPORTED;
    return s;
}

// The first reported_count slots hold the distinct numbers reported so far.
// Only the system-call path touches these, with interrupts off. Constant
// initialised: the kernel runs no constructors.
constinit ReportSlots reported_unknown = emptySlots();
constinit uint64_t reported_count = 0;

constexpr uint64_t STDOUT_FD = 1;
constexpr uint64_t STDERR_FD = 2;
// Bytes of a write copied into kernel memory at a time, on the task's
// kernel stack.
constexpr uint64_t WRITE_CHUNK = 256;

// An address no user mapping exists at while the kernel starts: the first
// program's load base.
constexpr uint64_t SELF_TEST_SPAWN_ADDRESS = 0x400000;
constexpr uint64_t SELF_TEST_SPAWN_LENGTH = 4;
// A task number must look like one: below the first own call number.
constexpr uint64_t SELF_TEST_MAX_TID = 4095;

uint64_t asResult(int64_t v) { return static_cast<uint64_t>(v); }

} // namespace

void reset() {
    reported_unknown = emptySlots();
    reported_count = 0;
}

std::optional<Text> upstreamName(uint64_t n, const char* const* table, uint64_t count) {
    if (n >= syscall_ids::UPSTREAM_MAX || n >= count || table[n] == nullptr)
        return std::nullopt;
    const Text name = cstrText(table[n]);
    if (name.empty())
        return std::nullopt;
    return name;
}

void reportUnknown(uint64_t n) {
    KCHECK(reported_count <= REPORT_SLOTS);
    for (uint64_t i = 0; i < reported_count; ++i) {
        if (reported_unknown.number[i] == n) {
            ++reported_unknown.calls[i];
            return;
        }
    }
    if (reported_count < REPORT_SLOTS) {
        reported_unknown.number[reported_count] = n;
        reported_unknown.calls[reported_count] = 1;
        ++reported_count;
    }

    char hex[fmt::HEX_CHARS];
    const std::optional<Text> name = callName(n);
    klog::print(msg::SYSCALL_UNIMPLEMENTED, name ? *name : fmt::hex16(n, hex));
}

std::optional<Text> callName(uint64_t n) {
    if (const std::optional<Text> ours = syscall_ids::name(n))
        return ours;
    return upstreamName(n, syscallnames, syscallnames_count);
}

uint64_t unknownCount() { return reported_count; }

UnknownCall unknownCall(uint64_t i) {
    KCHECK(i < reported_count);
    return {reported_unknown.number[i], reported_unknown.calls[i]};
}

int64_t posixWrite(uint64_t fd, uint64_t address, uint64_t length) {
    // All 64 bits count: 0x100000001 is not standard output.
    if (fd != STDOUT_FD && fd != STDERR_FD)
        return -EINVAL;
    if (length == 0)
        return 0;
    // Also rejects kernel-half addresses and ranges that wrap or cross into
    // the kernel half, so length < 2^47 from here on.
    if (!uaccess::validateRead(address, length))
        return -EFAULT;
    // The log reads kernel memory only: the bytes pass through a kernel
    // buffer a chunk at a time, all of them under one hold, so that the
    // write still comes out whole.
    char chunk[WRITE_CHUNK];
    const klog::Whole whole;
    for (uint64_t done = 0; done < length;) {
        const uint64_t n = length - done < WRITE_CHUNK ? length - done : WRITE_CHUNK;
        // The range was checked whole, and nothing can unmap it before the
        // call returns: interrupts stay off on this path.
        const bool copied = uaccess::copyIn(chunk, address + done, n);
        KCHECK(copied);
        klog::putsHeld(Text(chunk, n));
        done += n;
    }
    return static_cast<int64_t>(length);
}

void threadExit(uint64_t code) { sched::exitCurrent(code); }

int64_t threadYield() {
    // The switch happens at the next tick, not during the call.
    sched::requestYield();
    return 0;
}

// A load from the scheduler, inlined into syscallDispatch.
int64_t threadSelf() { return static_cast<int64_t>(sched::currentTid()); }

uint64_t clockNowNs() {
    uint64_t ns;
    KCHECK(!__builtin_mul_overflow(sched::tickCount(), NS_PER_TICK, &ns));
    return ns;
}

int64_t spawnErrorResult(Error e) {
    switch (e) {
    case Error::OutOfMemory:
    case Error::NoMemory:
        return -ENOMEM;
    case Error::NoTaskSlot:
        return -EAGAIN;
    case Error::NoPrograms:
        return -ENOSYS;
    case Error::NoSuchProgram:
        return -ENOENT;
    default:
        return -EINVAL;
    }
}

// Kept out of line: its name buffer would otherwise give every call the
// frame and the saved registers of the spawn path.
[[gnu::noinline]] int64_t procSpawn(uint64_t address, uint64_t length) {
    if (length == 0 || length > proc::NAME_MAX)
        return -EINVAL;
    // The loader works on a kernel copy, so what it looks up is what was
    // checked, whatever the program does with its buffer later.
    char name[proc::NAME_MAX];
    if (!uaccess::copyIn(name, address, length))
        return -EFAULT;
    const Result<proc::Loaded> loaded = proc::spawnProgram(Text(name, length));
    if (!loaded.ok())
        return spawnErrorResult(loaded.error());
    return loaded.value().pid;
}

bool selfTest() {
    Frame f{};
    f.rax = syscall_ids::THREAD_SELF;
    syscallDispatch(&f);
    if (f.rax > SELF_TEST_MAX_TID)
        return false;

    f = Frame{};
    f.rax = syscall_ids::THREAD_YIELD;
    syscallDispatch(&f);
    if (f.rax != 0)
        return false;

    f = Frame{};
    f.rax = syscall_ids::THREAD_SPAWN;
    f.rdi = SELF_TEST_SPAWN_ADDRESS;
    f.rsi = SELF_TEST_SPAWN_LENGTH;
    syscallDispatch(&f);
    return f.rax == asResult(-EFAULT);
}

void selfTestStage() {
    if (!selfTest())
        klog::panic(msg::PANIC_DISPATCH_SELFTEST);
    klog::line("orik", "syscall: dispatch self-test ok");
}

} // namespace dispatch

// The routing of every call to its handler, generated from syscall_ids.tsv.
#include "syscall_dispatch.inc"
