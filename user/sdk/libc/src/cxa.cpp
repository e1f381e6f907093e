// The C++ runtime's remaining entry points: the pure virtual call trap and
// the guards of function-local statics. Programs are single-threaded, so a
// guard is a flag: byte 0 (which compilers test inline) says "done", byte 1
// "being initialised", which makes a recursive initialisation stop the
// program rather than loop.
#include <stdint.h>

#include "libc_internal.h"

extern "C" {

void __cxa_pure_virtual() { vorn_fatal("pure virtual function called\r\n"); }

int __cxa_guard_acquire(uint64_t* guard) {
    uint8_t* g = reinterpret_cast<uint8_t*>(guard);
    if (g[0] != 0) {
        return 0;
    }
    if (g[1] != 0) {
        vorn_fatal("recursive initialisation of a function-local static\r\n");
    }
    g[1] = 1;
    return 1;
}

void __cxa_guard_release(uint64_t* guard) {
    uint8_t* g = reinterpret_cast<uint8_t*>(guard);
    g[1] = 0;
    g[0] = 1;
}

void __cxa_guard_abort(uint64_t* guard) { reinterpret_cast<uint8_t*>(guard)[1] = 0; }

} // extern "C"
