// Internal consistency checks: the kernel's own invariants (an index in
// range, no overflow, an aligned pointer). A failure traps into the exception
// dump; data from outside is validated explicitly instead.
#pragma once

#include "hal/cpu/x86.hpp"

#define KCHECK(cond)                                                                               \
    do {                                                                                           \
        if (!(cond)) [[unlikely]]                                                                  \
            x86::trap();                                                                           \
    } while (0)
