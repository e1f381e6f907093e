// The entry point of the benchmark builds of the two UEFI programs
// (initvorn-stamp.efi, vornboot-stamp.efi): one line with the time stamp
// counter read first thing, then the program's own entry. The stamp kernel
// prints the counter at its entry the same way, so ./vorn bench can count
// the program's work up to the jump into the kernel. The programs' own lines
// are those of the normal builds.
#include <stdint.h>

#include "efi/efi.hpp"
#include "efi/serial.hpp"

extern "C" EFIAPI uint64_t loaderMain(efi::Handle image, efi::SystemTable* system_table);

extern "C" EFIAPI uint64_t stampMain(efi::Handle image, efi::SystemTable* system_table) {
    uint32_t lo = 0;
    uint32_t hi = 0;
    asm volatile("rdtsc" : "=a"(lo), "=d"(hi));
    const uint64_t entry_tsc = (static_cast<uint64_t>(hi) << 32) | lo;
    serial::serialInit();
#ifdef VORN_STAMP_VORNBOOT
    serial::print("\r\n[vornboot] bench: tsc_boot_entry={}\r\n", entry_tsc);
#else
    serial::print("\r\n[initvorn] bench: tsc_boot_entry={}\r\n", entry_tsc);
#endif
    return loaderMain(image, system_table);
}
