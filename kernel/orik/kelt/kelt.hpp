// The kernel core root: kmain and the start-up sequence, with the fixed points
// where a test kernel adds steps of its own. The stages are numbered as
// docs/architecture.md lists them, with the line each prints.
#pragma once

#include <stdint.h>

#include "boot/handoff/bootfacts.hpp"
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
    // First thing on entry, before the serial log exists: must not print.
    void (*at_entry)();
    // After the first line (stage 2).
    void (*after_first_line)();
    // After the boot-facts report (stage 6), before the virtual-base check.
    void (*after_boot_facts)(const bootfacts::BootFacts& facts);
    // Right before and right after mp::start, within stage 20, before its
    // report line.
    void (*before_processors)();
    void (*after_processors)();
    // Start-up done but for the ramdisk: after stage 20, before stage 21,
    // interrupts on and the timer running.
    void (*after_start_up)();
    // In stage 21, once the ramdisk's programs are registered and before the
    // first service is spawned.
    void (*at_ramdisk)(Text archive);
};
extern Hooks hooks;

// Stages 1 to 7: the serial log, the banner, the boot facts with their
// report and the check of the kernel's virtual base. Panics on failure.
bootfacts::BootFacts reportBoot(uint64_t loader_arg);

// Stages 8 to 21, up to, not including, the idle loop. Panics on failure.
void bringUp(const bootfacts::BootFacts& facts);

// Its last two stages, once interrupts are on: the other processors (20)
// and the ramdisk (21).
void finishStartUp(const bootfacts::BootFacts& facts);

void reportBootFacts(const bootfacts::BootFacts& facts);

// Stage 21: lists the ramdisk (the first boot module), reports its packages,
// registers it as the place programs come from and spawns the first service.
// Without a module it says so and returns; every error stops the kernel with
// the error's name.
void startInitrd(const bootfacts::BootFacts& facts);

// The boot processor's idle loop, with interrupts on: finishes clearing the
// screen console's screen, then, each time it wakes, lets the monitor take
// what was typed, and halts again.
[[noreturn]] void idle();

} // namespace kelt

extern "C" [[noreturn]] void kmain(uint64_t loader_arg);
