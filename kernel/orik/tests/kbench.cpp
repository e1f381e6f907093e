// keltkrnl-bench.elf, the guest benchmark of ./vorn bench. Prints
// "[orik] bench: NAME=VALUE" lines (raw TSC deltas; under -icount they count
// instructions).
//
// Once start-up is done: the screen console's cost, the timer path's and a
// ring-3 task whose exit code is the cost of one THREAD_SELF system call.
//
// At the ramdisk, when it is the benchmark's (it holds bench/static): the TSC
// cost of spawning bench/static (tsc_spawn_static, the least of several
// spawns, each leaving a task), of spawning it with 64 and with 1,024 program
// headers (tsc_spawn_phdrs.<headers>, one spawn each: every spawn takes one
// of the few kernel stacks) and, for each bench/reloc.L<libs>.R<relocations>
// program, of relocating it and its libraries once loaded
// (tsc_relocate.L<libs>.R<relocations>).
#include <stdint.h>

#include "hal/cpu/x86.hpp"
#include "hal/time/tsc.hpp"
#include "kernel/orik/kelt/console/console.hpp"
#include "kernel/orik/kelt/elf/dynlink.hpp"
#include "kernel/orik/kelt/fs/ustar.hpp"
#include "kernel/orik/kelt/kelt.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/kelt/proc/proc.hpp"
#include "kernel/orik/kelt/sched/sched.hpp"
#include "kernel/orik/tests/rawtask.hpp"
#include "lib/fmt.hpp"
#include "messages.hpp"
#include "syscall_ids.hpp"

extern "C" const uint8_t kbenchUserStart[];
extern "C" const uint8_t kbenchUserEnd[];

namespace kbench {

static_assert(syscall_ids::THREAD_SELF == 4098 && syscall_ids::THREAD_EXIT == 4096,
              "user_loop.S hard-codes these call numbers");

namespace {

constexpr int SAMPLES = 20;
constexpr int SPAWN_SAMPLES = 5;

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
        klog::panic(msg::PANIC_BENCH_USER_LOOP);
}

// The TSC cost of one spawn of `name`, with interrupts masked as in the
// spawn system call.
uint64_t spawnCost(Text name) {
    x86::cli();
    const uint64_t t0 = tsc::read();
    const Result<proc::Loaded> loaded = proc::spawnProgram(name);
    const uint64_t t1 = tsc::read();
    x86::sti();
    if (!loaded.ok())
        klog::panic(errorName(loaded.error()));
    return t1 - t0;
}

// The least TSC cost of spawning bench/static.
void measureStaticSpawn() {
    uint64_t best = ~0ull;
    for (int i = 0; i < SPAWN_SAMPLES; ++i) {
        const uint64_t cost = spawnCost("bench/static");
        if (cost < best)
            best = cost;
    }
    report("tsc_spawn_static", best);
}

// bench/static with more program headers: the cost of a spawn per header.
void measureHeaderSpawns() {
    report("tsc_spawn_phdrs.64", spawnCost("bench/phdrs.64"));
    report("tsc_spawn_phdrs.1024", spawnCost("bench/phdrs.1024"));
}

// Loads program `name` of `archive` as a spawn does, then times its
// relocation alone. Prints "tsc_relocate.L<libs>.R<relocs>=T" and the entries
// processed as "relocs.L<libs>.R<relocs>=N".
void measureRelocation(Text archive, uint32_t libs, uint32_t relocs) {
    char name[48];
    size_t len = 0;
    const auto append = [&](Text piece) {
        __builtin_memcpy(name + len, piece.ptr, piece.len);
        len += piece.len;
    };
    char digits[fmt::DEC_DIGITS];
    append("bench/reloc.L");
    append(fmt::dec(libs, digits));
    append(".R");
    append(fmt::dec(relocs, digits));
    const Text path(name, len);
    const Result<std::optional<ustar::Entry>> found = ustar::find(archive, path);
    if (!found.ok() || !found.value())
        klog::panic(msg::PANIC_BENCH_RELOC_PROGRAM);
    const std::optional<vmm::AddressSpace> aspace = vmm::createAddressSpace();
    if (!aspace)
        klog::panic(msg::PANIC_BENCH_ADDRESS_SPACE);
    dynlink::reset();
    const Result<proc::Objects> objects = proc::loadObjects(*aspace, found.value()->data, path);
    if (!objects.ok())
        klog::panic(errorName(objects.error()));
    x86::cli();
    const uint64_t t0 = tsc::read();
    const Result<size_t> applied = dynlink::relocateAll(*aspace);
    const uint64_t t1 = tsc::read();
    x86::sti();
    if (!applied.ok())
        klog::panic(errorName(applied.error()));
    klog::print("[orik] bench: tsc_relocate.L{}.R{}={}\r\n", libs, relocs, t1 - t0);
    klog::print("[orik] bench: relocs.L{}.R{}={}\r\n", libs, relocs, applied.value());
}

// The screen console (when the boot has one): lines of 64 narrow glyphs, more
// than a screen's worth, so the text scrolls: a new line's figure includes
// its share of the scrolls.
// Drawn on the screen only, with interrupts off.
void measureConsole() {
    if (!console::active())
        return;
    constexpr Text LINE = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-+";
    static_assert(LINE.len == 64);
    constexpr uint64_t LINES = 128;
    uint64_t glyphs = 0;
    uint64_t newlines = 0;
    x86::cli();
    for (uint64_t i = 0; i < LINES; ++i) {
        const uint64_t t0 = tsc::read();
        console::write(LINE);
        const uint64_t t1 = tsc::read();
        console::write("\r\n");
        const uint64_t t2 = tsc::read();
        glyphs += t1 - t0;
        newlines += t2 - t1;
    }
    x86::sti();
    report("tsc_console_per_glyph", glyphs / (LINES * LINE.len));
    report("tsc_console_per_newline", newlines / LINES);
}

void run() {
    measureConsole();
    measureTicks();
    startUserLoop();
}

void atRamdisk(Text archive) {
    const Result<std::optional<ustar::Entry>> marker = ustar::find(archive, "bench/static");
    if (!marker.ok() || !marker.value())
        return;
    measureStaticSpawn();
    measureHeaderSpawns();
    // Cheapest first: with a slow symbol lookup the largest may not finish
    // within the runner's patience, and the others are printed by then.
    constexpr uint32_t LIBS[] = {1, 4, 16};
    for (const uint32_t libs : LIBS)
        measureRelocation(archive, libs, 0);
    for (const uint32_t relocs : {100u, 1000u, 10000u})
        for (const uint32_t libs : LIBS)
            measureRelocation(archive, libs, relocs);
    klog::line("orik", "bench: ramdisk done");
}

} // namespace

} // namespace kbench

kelt::Hooks kelt::hooks = {.after_start_up = &kbench::run, .at_ramdisk = &kbench::atRamdisk};
