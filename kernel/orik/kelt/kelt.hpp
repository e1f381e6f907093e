// The kernel core root: kmain and the start-up sequence.
#pragma once

#include <stdint.h>

#include "boot/handoff/bootfacts.hpp"
#include "lib/text.hpp"

namespace kelt {

constexpr uint64_t KERNEL_VIRT_BASE = 0xffffffff80000000ull;
constexpr Text FIRST_SERVICE = "initd";

// Runs every start-up stage up to, not including, the idle loop; panics on
// any failure. Returns the boot facts the later stages were given.
bootfacts::BootFacts startUp(uint64_t loader_arg);

void reportBootFacts(const bootfacts::BootFacts& facts);

// Halts with interrupts as they are, waking only to halt again.
[[noreturn]] void idle();

} // namespace kelt

extern "C" [[noreturn]] void kmain(uint64_t loader_arg);
