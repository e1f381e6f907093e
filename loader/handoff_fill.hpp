// Filling the handoff record: the loader's identity, the bootstrap processor,
// the ramdisk module, the framebuffer and the ACPI root pointer.
#pragma once

#include <stdint.h>

#include "boot/handoff/loader_abi.hpp"
#include "loader/efi.hpp"

namespace handoff_fill {

using loader_abi::Handoff;

constexpr char LOADER_NAME[] = "initvorn";
constexpr char LOADER_VERSION[] = "1.0.0";
constexpr char INITRD_NAME[] = "initrd";
constexpr char INITRD_PATH[] = "\\boot\\initrd.ustar";
// Handles LocateHandle may return for the graphics output protocol.
constexpr uint64_t MAX_GOP_HANDLES = 64;

void setLoaderIdentity(Handoff* h);

// The bootstrap processor's local-APIC id, from CPUID.
uint32_t bspLapicId();

bool addCpu(Handoff* h);
bool addModule(Handoff* h, uint64_t addr, uint64_t size);
void findFramebuffer(Handoff* h);
// Physical address of the ACPI 2.0 root pointer, or 0.
uint64_t findRsdp(const efi::SystemTable* st);

} // namespace handoff_fill
