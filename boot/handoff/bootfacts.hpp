// The kernel's normalised description of the machine, whichever way it was
// booted. Lists point into the collector's static arrays and texts into the
// loader record or boot-manager memory; nothing here is ever freed.
#pragma once

#include <optional>
#include <span>
#include <stdint.h>

#include "boot/handoff/loader_abi.hpp"
#include "lib/page.hpp"
#include "lib/text.hpp"

namespace bootfacts {

// One set of region kinds for the loader record and the boot facts.
using loader_abi::MemoryKind;

struct MemoryRegion {
    uint64_t base;
    uint64_t len;
    MemoryKind kind;

    constexpr uint64_t end() const { return base + len; }
};

struct Module {
    Text name;
    uint64_t addr; // where the kernel reads the bytes (direct map)
    uint64_t size;
    Text path;
};

struct CpuInfo {
    uint32_t lapic_id;
    bool is_bsp;
};

// The framebuffer as the loader record describes it; the Limine path fills
// the same description.
using loader_abi::Framebuffer;

struct BootFacts {
    uint64_t hhdm_offset = 0;
    std::span<const MemoryRegion> memmap;
    std::optional<Framebuffer> framebuffer;
    uint64_t rsdp = 0;
    uint64_t smbios = 0;
    std::span<const Module> modules;
    std::span<const CpuInfo> cpus;
    uint64_t kernel_phys_base = 0;
    uint64_t kernel_virt_base = 0;
    Text bootloader_name;
    Text bootloader_version;
    uint32_t bsp_lapic_id = 0;

    // Sum over the regions of `kind` of len / 4096, rounded down per region.
    uint64_t pagesOf(MemoryKind kind) const {
        uint64_t pages = 0;
        for (const auto& r : memmap)
            if (r.kind == kind)
                pages += r.len / PAGE_SIZE;
        return pages;
    }
};

} // namespace bootfacts
