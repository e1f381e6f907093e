#include <stdint.h>

#include "hal/console/uart16550.hpp"
#include "hal/cpu/x86.hpp"

extern "C" __attribute__((ms_abi)) uint64_t loaderMain(void*, void*) {
    uart16550::puts("\r\n[initvorn] placeholder\r\n");
    x86::haltForever();
}
