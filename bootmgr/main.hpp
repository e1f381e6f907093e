// vornboot's stage sequence, from the firmware's entry to the jump into the
// kernel (or into the program it chain-loads). The PE entry point (entry.cpp)
// only forwards to run().
#pragma once

#include "efi/efi.hpp"

namespace bootmgr {

constexpr char KERNEL_PATH[] = "\\boot\\keltkrnl.elf";
constexpr char INITRD_PATH[] = "\\boot\\initrd.ustar";
constexpr char CONFIG_PATH[] = "\\boot\\vornboot.cfg";
// Pages of boot-manager memory the responses are built in.
constexpr uint64_t ARENA_PAGES = 16;
// Firmware memory types the direct map covers, as a bit mask over type
// values: loader, boot-services and runtime code and data, conventional, ACPI
// reclaim and NVS, persistent memory.
constexpr uint64_t DIRECT_MAP_TYPES = 0x46FE;

[[noreturn]] void run(efi::Handle image, efi::SystemTable* system_table);

// Forgets every module's state (host tests run many boots in one process).
void reset();

} // namespace bootmgr
