// dynprog: a position-independent program linked against libvtop and
// libvbase (libvtop needs libvbase too, so the kernel loads libvbase once).
// It checks every value the kernel's relocations put in place and prints one
// line per check; the exit code is the number of failures.
#include "vbase.h"
#include "vorn.h"
#include "vtop.h"

// Defined in libvbase as well: the program's definition wins everywhere,
// also for libvbase's own call.
extern "C" const char* vbase_who(void) { return "dynprog"; }

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    vorn_puts(ok ? "dynprog: ok   " : "dynprog: FAIL ");
    vorn_puts(what);
    vorn_puts("\r\n");
    if (!ok) {
        ++failures;
    }
}

long add_one(long x) { return x + 1; }

// A const table in the program: RELATIVE for its own function, and
// R_X86_64_64 for the libraries'.
using Op = long (*)(long);
const Op OPS[] = {add_one, vbase_twice};

// A global object built by its constructor: its .init_array entry is
// relocated by the kernel, walked by the start file.
struct Seed {
    long value;
    Seed() : value(vtop_sum()) {}
};
Seed seed;

} // namespace

int main() {
    check(vbase_value == 40, "library data through GLOB_DAT");
    check(vtop_sum() == 81, "calls between libraries through JUMP_SLOT");
    check(seed.value == 81, "global constructor ran before main");
    // Indexed through a volatile so the table stays in memory as data.
    static volatile int index = 0;
    check(OPS[index](1) == 2 && OPS[index + 1](3) == 6, "program's const table of pointers");
    check(vtop_ops[0](5) == 10 && vtop_ops[1](5) == -5, "library's const table of pointers");
    check(vtop_name(2)[0] == 't', "library's RELATIVE text pointers");
    const char* who = vbase_greeting();
    check(who[0] == 'd', "program's definition overrides the library's");
    return failures;
}
