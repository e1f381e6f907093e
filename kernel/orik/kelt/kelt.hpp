// The kernel core root: kmain and the start-up sequence, with the fixed points
// where a test kernel adds steps of its own. The sequence is a table, one row
// a stage (stages.tsv, made into kelt::STAGES in start_stages.hpp), which
// kmain runs in order; docs/architecture.md lists it with the lines each
// stage prints.
#pragma once

#include <stdint.h>

#include <span>

#include "boot/handoff/bootfacts.hpp"
#include "lib/fmt.hpp"
#include "lib/text.hpp"

namespace kelt {

constexpr uint64_t KERNEL_VIRT_BASE = 0xffffffff80000000ull;
constexpr Text FIRST_SERVICE = "initd";

// The points of the start-up sequence where a test kernel adds steps. The
// product kernel's record is all null (a weak definition in kelt.cpp), so
// it runs none. A test kernel links one hook area (kernel/orik/tests) that
// defines kelt::hooks with the points it needs; the linker takes that in
// place of the empty one, so the sequence has no build switches and the
// product image carries no test code.
struct Hooks {
    // First thing on entry, before the serial log exists (in the serial
    // log's stage, before it starts): must not print.
    void (*at_entry)();
    // The hooks between two stages run from the stage table's hook column:
    // after the first line,
    void (*after_first_line)();
    // after the boot-facts report, before the virtual-base check,
    void (*after_boot_facts)(const bootfacts::BootFacts& facts);
    // right before and right after the physical frames' stage (pmm::init and
    // its line), with interrupts still off,
    void (*before_frames)();
    void (*after_frames)();
    // right before and right after mp::start, in the other processors'
    // stage, before its report line,
    void (*before_processors)();
    void (*after_processors)();
    // after the other processors, when start-up is done but for the ramdisk:
    // interrupts on and the timer running,
    void (*after_start_up)();
    // and in the ramdisk's stage, once the ramdisk's programs are registered
    // and before the first service is spawned.
    void (*at_ramdisk)(Text archive);
};
extern Hooks hooks;

// What the stages read and write as they run: the loader's argument, and the
// boot facts from the stage that collects them on.
struct StartUp {
    uint64_t loader_arg = 0;
    bootfacts::BootFacts facts;
};

// The hook of kelt::Hooks a stage runs after it, if any.
enum class HookPoint : uint8_t {
    none,
    after_first_line,
    after_boot_facts,
    before_frames,
    after_frames,
    after_start_up
};

// One stage: its function (null for a stage that only prints its line), the
// fixed line it prints once the function has returned (empty for none), then
// the hook after it. A failing stage stops the kernel through klog::panic.
struct Stage {
    Text name;
    void (*run)(StartUp& s);
    fmt::Format<> line;
    HookPoint hook;
};

// Runs `stages` in order, each as its row says.
void runStages(std::span<const Stage> stages, StartUp& s);

void reportBootFacts(const bootfacts::BootFacts& facts);

// The ramdisk's stage: lists the ramdisk (the first boot module), reports
// its packages, registers it as the place programs come from and spawns the
// first service. Without a module it says so and returns; every error stops
// the kernel with the error's name.
void startInitrd(const bootfacts::BootFacts& facts);

// The boot processor's idle loop, with interrupts on: finishes clearing the
// screen console's screen, then, each time it wakes, lets the monitor take
// what was typed, and halts again.
[[noreturn]] void idle();

} // namespace kelt

extern "C" [[noreturn]] void kmain(uint64_t loader_arg);
