// Guest measurements for ./vorn bench, built only into the benchmark kernel.
#pragma once

#include "lib/text.hpp"

namespace kbench {

// Prints "[orik] bench: NAME=VALUE" lines (raw TSC deltas; under -icount they
// count instructions) and starts a ring-3 task whose exit code is the cost of
// one THREAD_SELF system call.
void run();

// At the ramdisk stage, once `archive` is registered and before the first
// service starts; does nothing unless the ramdisk is the benchmark's (it holds
// bench/static). Prints the TSC cost of spawning bench/static
// (tsc_spawn_static, the least of several spawns, each leaving a task) and,
// for each bench/reloc.L<libs>.R<relocations> program, of relocating it and its
// libraries once loaded (tsc_relocate.L<libs>.R<relocations>).
void atRamdisk(Text archive);

} // namespace kbench
