// The record the loader hands to the kernel: one fixed-size binary layout,
// compiled into both programs. Every offset is pinned below because the two
// sides are built for different ABIs (Microsoft x64 and System V) and must
// agree byte for byte.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "boot/pixel_format.hpp"

namespace loader_abi {

// "VORNLOAD" read as a big-endian number; in memory the bytes read "DAOLNROV".
constexpr uint64_t MAGIC = 0x564F524E4C4F4144ull;
constexpr uint32_t VERSION = 1;
constexpr uint32_t NAME_LEN = 32;
constexpr uint32_t VERSION_STRING_LEN = 24;
constexpr uint32_t PATH_LEN = 96;
constexpr uint32_t MAX_REGIONS = 512;
constexpr uint32_t MAX_MODULES = 4;
constexpr uint32_t MAX_CPUS = 64;
constexpr uint32_t FLAG_BSP = 1;
constexpr uint32_t HANDOFF_SIZE = 13544;

// The kernel keeps at most this many regions, so it refuses records that
// report more even though the record has room for MAX_REGIONS.
constexpr uint32_t KERNEL_MAX_REGIONS = 256;

enum class MemoryKind : uint32_t {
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
constexpr uint32_t MEMORY_KIND_MAX = 8;

struct Framebuffer {
    uint64_t addr;
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    uint16_t bpp;
    uint8_t memory_model;
    uint8_t _pad;
    ColourMasks masks;
    uint8_t _pad2[2];

    constexpr bool isTenBit() const {
        return masks.red_mask_size == 10 && masks.green_mask_size == 10 &&
               masks.blue_mask_size == 10;
    }
};

struct MemoryRegion {
    uint64_t base;
    uint64_t len;
    MemoryKind kind;
    uint32_t _pad;
};

struct Module {
    uint64_t addr;
    uint64_t size;
    char name[NAME_LEN];
    char path[PATH_LEN];
};

struct Cpu {
    uint32_t lapic_id;
    uint32_t flags;
};

struct alignas(8) Handoff {
    uint64_t magic;
    uint32_t version;
    uint32_t size;
    uint64_t hhdm_offset;
    uint64_t kernel_phys_base;
    uint64_t kernel_virt_base;
    uint64_t rsdp;
    uint64_t smbios;
    uint32_t has_framebuffer;
    uint32_t _pad;
    Framebuffer fb;
    uint32_t region_count;
    uint32_t module_count;
    uint32_t cpu_count;
    uint32_t bsp_lapic_id;
    char loader_name[NAME_LEN];
    char loader_version[VERSION_STRING_LEN];
    MemoryRegion regions[MAX_REGIONS];
    Module modules[MAX_MODULES];
    Cpu cpus[MAX_CPUS];
};

static_assert(sizeof(Framebuffer) == 32);
static_assert(offsetof(Framebuffer, width) == 8);
static_assert(offsetof(Framebuffer, pitch) == 16);
static_assert(offsetof(Framebuffer, bpp) == 20);
static_assert(offsetof(Framebuffer, memory_model) == 22);
static_assert(offsetof(Framebuffer, masks) == 24);
static_assert(offsetof(Framebuffer, _pad2) == 30);

static_assert(sizeof(MemoryRegion) == 24);
static_assert(offsetof(MemoryRegion, len) == 8);
static_assert(offsetof(MemoryRegion, kind) == 16);
static_assert(sizeof(MemoryKind) == 4);

static_assert(sizeof(Module) == 144);
static_assert(offsetof(Module, size) == 8);
static_assert(offsetof(Module, name) == 16);
static_assert(offsetof(Module, path) == 48);

static_assert(sizeof(Cpu) == 8);
static_assert(offsetof(Cpu, flags) == 4);

static_assert(sizeof(Handoff) == HANDOFF_SIZE);
static_assert(alignof(Handoff) == 8);
static_assert(offsetof(Handoff, version) == 8);
static_assert(offsetof(Handoff, size) == 12);
static_assert(offsetof(Handoff, hhdm_offset) == 16);
static_assert(offsetof(Handoff, kernel_phys_base) == 24);
static_assert(offsetof(Handoff, kernel_virt_base) == 32);
static_assert(offsetof(Handoff, rsdp) == 40);
static_assert(offsetof(Handoff, smbios) == 48);
static_assert(offsetof(Handoff, has_framebuffer) == 56);
static_assert(offsetof(Handoff, fb) == 64);
static_assert(offsetof(Handoff, region_count) == 96);
static_assert(offsetof(Handoff, module_count) == 100);
static_assert(offsetof(Handoff, cpu_count) == 104);
static_assert(offsetof(Handoff, bsp_lapic_id) == 108);
static_assert(offsetof(Handoff, loader_name) == 112);
static_assert(offsetof(Handoff, loader_version) == 144);
static_assert(offsetof(Handoff, regions) == 168);
static_assert(offsetof(Handoff, modules) == 12456);
static_assert(offsetof(Handoff, cpus) == 13032);

// Writes the default contents over `h`: magic, version and size set, every
// region slot (0, 0, reserved), every other byte zero.
inline void initDefault(Handoff* h) {
    auto* bytes = reinterpret_cast<volatile uint8_t*>(h);
    for (uint32_t i = 0; i < HANDOFF_SIZE; ++i)
        bytes[i] = 0;
    h->magic = MAGIC;
    h->version = VERSION;
    h->size = HANDOFF_SIZE;
    for (auto& r : h->regions)
        r.kind = MemoryKind::reserved;
}

} // namespace loader_abi
