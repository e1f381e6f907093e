// Guest measurements for ./vorn bench, built only into the benchmark kernel.
#pragma once

namespace kbench {

// Prints "[orik] bench: NAME=VALUE" lines (raw TSC deltas; under -icount they
// count instructions) and starts a ring-3 task whose exit code is the cost of
// one THREAD_SELF system call.
void run();

} // namespace kbench
