// The kernel core root: kmain and the start-up sequence.
#pragma once

#include <stdint.h>

#include "boot/handoff/bootfacts.hpp"
#include "lib/text.hpp"

namespace kelt {

constexpr uint64_t KERNEL_VIRT_BASE = 0xffffffff80000000ull;
constexpr Text FIRST_SERVICE = "initd";

// The first start-up stages: the serial log, the banner, the boot facts with
// their report and the check of the kernel's virtual base. Panics on failure.
bootfacts::BootFacts reportBoot(uint64_t loader_arg);

// Every later stage, up to, not including, the idle loop. Panics on failure.
void bringUp(const bootfacts::BootFacts& facts);

void reportBootFacts(const bootfacts::BootFacts& facts);

// The last start-up stage: lists the ramdisk (the first boot module), reports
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
