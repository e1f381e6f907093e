// Filling the handoff record: the loader's identity, the bootstrap processor
// and the ramdisk module. (The framebuffer and the ACPI root pointer come from
// the UEFI layer, the regions from regions.hpp.)
#pragma once

#include <stdint.h>

#include "boot/handoff/loader_abi.hpp"

namespace handoff_fill {

using loader_abi::Handoff;

constexpr char LOADER_NAME[] = "initvorn";
constexpr char LOADER_VERSION[] = "1.0.0";
constexpr char INITRD_NAME[] = "initrd";
constexpr char INITRD_PATH[] = "\\boot\\initrd.ustar";

void setLoaderIdentity(Handoff* h);

// The bootstrap processor, by its local-APIC id from CPUID.
bool addCpu(Handoff* h);
bool addModule(Handoff* h, uint64_t addr, uint64_t size);

} // namespace handoff_fill
