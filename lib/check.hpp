// Internal consistency checks: the program's own invariants (an index in
// range, no overflow, an aligned pointer). A failure stops at once; data from
// outside is validated explicitly instead.
#pragma once

namespace check {

// A failed check: an invalid-opcode trap on the machine, so the fault reaches
// the exception dump with the faulting address. Host tests link a stand-in
// that throws.
[[noreturn]] void fail();

} // namespace check

#define KCHECK(cond)                                                                               \
    do {                                                                                           \
        if (!(cond)) [[unlikely]]                                                                  \
            check::fail();                                                                         \
    } while (0)
