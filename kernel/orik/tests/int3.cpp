// keltkrnl-int3.elf: a breakpoint in the kernel once start-up is done; the
// exception dump must show vector 3 and stop the machine.
#include "hal/cpu/x86_tables.hpp"
#include "kernel/orik/kelt/kelt.hpp"

kelt::Hooks kelt::hooks = {.after_start_up = &x86::int3};
