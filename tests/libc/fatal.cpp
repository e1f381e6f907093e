// The library's stop for broken invariants, on the host: the message on
// stderr and abort(), which death tests catch.
#include <cstdio>
#include <cstdlib>

extern "C" [[noreturn]] void vorn_fatal(const char* msg) {
    std::fputs(msg, stderr);
    std::abort();
}
