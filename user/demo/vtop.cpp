// libvtop: a C++ library that needs libvbase. Its const tables of pointers
// sit on pages the program never writes; the kernel fills them in when it
// links the process.
#include "vtop.h"
#include "vbase.h"

namespace {

long negate(long x) { return -x; }

// Pointers to this library's own texts: RELATIVE relocations.
const char* const NAMES[] = {"zero", "one", "two"};

} // namespace

// A pointer to another library's function (R_X86_64_64 against vbase_twice)
// and one to this library's own (RELATIVE).
extern "C" const vtop_op vtop_ops[2] = {vbase_twice, negate};

// Reads libvbase's data through the GOT (GLOB_DAT) and calls its function
// through the PLT (JUMP_SLOT).
extern "C" long vtop_sum(void) { return vbase_twice(vbase_value) + 1; }

extern "C" const char* vtop_name(int i) { return i >= 0 && i < 3 ? NAMES[i] : "?"; }
