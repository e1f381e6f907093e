// The monitor's commands. Each reads kernel state only through the owning
// module's interface, prints its answer through the kernel log, one call per
// line, and answers false for a wrong use (the caller prints the usage).
// They run in the idle task with interrupts on, so programs keep running
// meanwhile; what must not overlap a system call (a spawn) runs with
// interrupts off.
#pragma once

#include <stdint.h>

#include "boot/handoff/bootfacts.hpp"
#include "kernel/orik/kelt/monitor/parse.hpp"
#include "lib/text.hpp"
#include "monitor_commands.hpp"

namespace cmds {

// Bytes `x` dumps when no length is given, and at most.
constexpr uint64_t DUMP_DEFAULT = 64;
constexpr uint64_t DUMP_MAX = 4096;
// Bytes of a dump line.
constexpr uint64_t DUMP_LINE = 16;

// What the boot left for info: the boot facts and the loader's argument
// (the handoff record's address; 0 when the Limine protocol started the
// kernel). Kept as a copy.
void setBoot(const bootfacts::BootFacts& facts, uint64_t loader_arg);

// The commands' functions, bool NAME(const cmdparse::Args&), are declared
// with the table in the generated monitor_commands.hpp (from commands.tsv);
// help is defined in cmdline.cpp, the others in the *_cmds.cpp of their kind.

// Shared by the commands: `n` blanks (at most 20), and the blanks that
// right-align the decimal `value` in `width` columns (none when it is wider).
Text blanks(uint64_t n);
Text padFor(uint64_t value, uint64_t width);

} // namespace cmds
