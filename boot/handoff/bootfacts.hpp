// The kernel's normalised description of the machine, whichever way it was
// booted. Lists point into the collector's static arrays and texts into the
// loader record or boot-manager memory; nothing here is ever freed.
#pragma once

#include <optional>
#include <span>
#include <stdint.h>

#include "lib/text.hpp"

namespace bootfacts {

constexpr uint64_t PAGE_SIZE = 4096;

// Same names and numbers as the loader record's MemoryKind, in one byte.
enum class MemoryKind : uint8_t {
    usable = 0,
    bootloader_reclaim = 1,
    acpi_reclaim = 2,
    acpi_nvs = 3,
    mmio = 4,
    reserved = 5,
    bad = 6,
    kernel_image = 7,
    reserved_mapped = 8,
};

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

struct Framebuffer {
    uint64_t addr;
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    uint16_t bpp;
    uint8_t memory_model;
    uint8_t red_mask_size;
    uint8_t red_mask_shift;
    uint8_t green_mask_size;
    uint8_t green_mask_shift;
    uint8_t blue_mask_size;
    uint8_t blue_mask_shift;

    constexpr bool isTenBit() const {
        return red_mask_size == 10 && green_mask_size == 10 && blue_mask_size == 10;
    }
};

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
    uint64_t pagesOf(MemoryKind kind) const;
};

} // namespace bootfacts
