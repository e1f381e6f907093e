// keltkrnl-syscall0.elf: SYSCALL from kernel code once start-up is done; the
// entry stub must take it for the programming error it is and stop the kernel.
#include "hal/cpu/x86_tables.hpp"
#include "kernel/orik/kelt/kelt.hpp"

kelt::Hooks kelt::hooks = {.after_start_up = &x86::syscall};
