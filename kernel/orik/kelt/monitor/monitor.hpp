// The kernel monitor: a command line on COM1 and the PS/2 keyboard, answered
// through the kernel log (so on COM1 and the screen alike). It stays silent
// until the first line is typed; from then on it shows the prompt "vorn> ".
// It runs in the idle task: the idle loop calls serve() each time it wakes,
// so commands never run inside an interrupt and programs keep being
// scheduled while one runs.
#pragma once

#include <stdint.h>

#include "boot/handoff/bootfacts.hpp"
#include "lib/text.hpp"

namespace monitor {

constexpr Text PROMPT = "vorn> ";

// What the boot left for the info command (the facts are copied).
void attach(const bootfacts::BootFacts& facts, uint64_t loader_arg);

// Takes every key typed since the last call, edits the line with it and
// runs each line entered. Returns when no key is left.
void serve();

// Asleep again, with an empty line (each test's fresh instance).
void reset();

} // namespace monitor
