// The loader's stage sequence, from the firmware's entry to the jump into the
// kernel, in eight numbered steps (docs/architecture.md lists them with their
// lines and stops). Portable: the PE entry point (entry.cpp) only forwards to
// run(), and host tests drive run() through a fake firmware.
#pragma once

#include <stdint.h>

#include "efi/efi.hpp"

namespace loader {

constexpr char KERNEL_PATH[] = "\\boot\\keltkrnl.elf";
constexpr char INITRD_PATH[] = "\\boot\\initrd.ustar";

// Never returns: ends in the kernel or in a halt.
[[noreturn]] void run(efi::Handle image, efi::SystemTable* system_table);

// Forgets every module's state (host tests run many boots in one process).
void reset();

} // namespace loader
