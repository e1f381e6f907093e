// The Limine boot protocol's requests and responses (x86-64, base revision 6),
// as far as the kernel uses them. Only fixed-width integers and 8-byte
// pointers, so the layout is the same for every compiler that builds us; the
// offsets are pinned below because the boot manager writes these bytes.
//
// Pointers in responses are direct-map (HHDM) addresses, usable as they are
// under the page tables the boot manager installs.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "boot/pixel_format.hpp"

namespace limine {

// --- Requests: identifier, request revision, response pointer ---------------

template <class Response>
struct Request {
    // The boot manager finds a request in the loaded image by these four words.
    uint64_t id[4];
    uint64_t revision;
    // Null until the boot manager answers. A request it does not know keeps the null, which is why
    // the collector tests each response pointer before using it.
    Response* response;
};

// Adding offset to a physical address gives its direct-map address: with an offset of
// 0xFFFF800000000000, physical 0x1000 is found at 0xFFFF800000001000.
struct HhdmResponse {
    uint64_t revision;
    uint64_t offset; // virtual address of physical 0
};

// Memory-map entry types as the boot manager reports them.
constexpr uint64_t MEMMAP_USABLE = 0;
constexpr uint64_t MEMMAP_RESERVED = 1;
// Holds ACPI tables; the memory can be reused once they have been read.
constexpr uint64_t MEMMAP_ACPI_RECLAIMABLE = 2;
// Firmware storage that ACPI requires to be preserved, so it must not be handed out as free
// memory.
constexpr uint64_t MEMMAP_ACPI_NVS = 3;
constexpr uint64_t MEMMAP_BAD_MEMORY = 4;
// Holds the boot manager's own data, including these responses, so it must not be reused while
// anything still points into it.
constexpr uint64_t MEMMAP_BOOTLOADER_RECLAIMABLE = 5;
constexpr uint64_t MEMMAP_EXECUTABLE_AND_MODULES = 6;
constexpr uint64_t MEMMAP_FRAMEBUFFER = 7;
// translateKind keeps this apart from plain reserved memory by giving it a kind of its own.
constexpr uint64_t MEMMAP_RESERVED_MAPPED = 8;

struct MemmapEntry {
    uint64_t base; // physical
    uint64_t length;
    uint64_t type;
};

// The entries are reached through an array of pointers, not laid out one after another, so each
// pointer needs its own null check.
struct MemmapResponse {
    uint64_t revision;
    uint64_t entry_count;
    MemmapEntry** entries;
};

// Only the part every response revision has; `mode_count` and `modes` follow
// at 0x40 from response revision 1 on and are not read here.
struct Framebuffer {
    uint64_t address;
    uint64_t width;
    uint64_t height;
    // Bytes from one row to the next, which can be more than the visible pixels need. At 1920
    // pixels of 32 bits a row takes 7680 bytes, yet the next row starts at pitch.
    uint64_t pitch;
    uint16_t bpp;
    uint8_t memory_model;
    ColourMasks masks;
    // Fills 0x29 to 0x2F so that edid_size starts at 0x30, on an 8-byte boundary.
    uint8_t unused[7];
    uint64_t edid_size;
    void* edid;
};

struct FramebufferResponse {
    uint64_t revision;
    uint64_t framebuffer_count;
    Framebuffer** framebuffers;
};

struct RsdpResponse {
    uint64_t revision;
    uint64_t address;
};

// Either entry point may be missing; the collector takes the 64-bit one when both are there.
struct SmbiosResponse {
    uint64_t revision;
    uint64_t entry_32; // 0 when absent
    uint64_t entry_64; // 0 when absent
};

// The difference between the two bases turns a kernel virtual address into a physical one. With
// bases 0x200000 and 0xFFFFFFFF80000000, the address 0xFFFFFFFF80001234 lies at physical 0x201234.
struct ExecutableAddressResponse {
    uint64_t revision;
    uint64_t physical_base;
    uint64_t virtual_base;
};

struct BootloaderInfoResponse {
    uint64_t revision;
    const char* name;
    const char* version;
};

struct Uuid {
    uint32_t a;
    uint16_t b;
    uint16_t c;
    uint8_t d[8];
};

// The collector reads only address, size, path and string. The remaining fields must stay, since
// they give the structure the size and offsets pinned below.
struct File {
    uint64_t revision;
    uint64_t address; // direct-map address of the bytes
    uint64_t size;
    const char* path;
    const char* string;
    uint32_t media_type;
    uint32_t unused;
    uint32_t tftp_ip;
    uint32_t tftp_port;
    uint32_t partition_index;
    uint32_t mbr_disk_id;
    Uuid gpt_disk_uuid;
    Uuid gpt_part_uuid;
    Uuid part_uuid;
};

// Describes a module the kernel itself would ask for. The module request sends none, so the type
// is here for the request's layout.
struct InternalModule {
    const char* path;
    const char* string;
    uint64_t flags;
};

struct ModuleResponse {
    uint64_t revision;
    uint64_t module_count;
    File** modules;
};

// Declared ahead because the function type takes an MpInfo pointer while MpInfo itself holds such
// a function pointer.
struct MpInfo;
using GotoAddress = void (*)(MpInfo*);

struct MpInfo {
    uint32_t processor_id;
    uint32_t lapic_id;
    uint64_t reserved; // the boot manager's; never written by the kernel
    // Writing an address here makes the waiting processor jump to it, with a pointer to its own
    // MpInfo as the argument.
    GotoAddress goto_address;
    // Free for the kernel's use. Anything the started processor should find here must be stored
    // before goto_address is written, as it may run at once.
    uint64_t extra_argument;
};

struct MpResponse {
    uint64_t revision;
    uint32_t flags; // bit 0: x2APIC enabled
    uint32_t bsp_lapic_id;
    uint64_t cpu_count; // including the bootstrap processor
    MpInfo** cpus;
};

// Carries no data beyond the revision; that the response is there at all is the answer.
struct StackSizeResponse {
    uint64_t revision;
};

using HhdmRequest = Request<HhdmResponse>;
using MemmapRequest = Request<MemmapResponse>;
using FramebufferRequest = Request<FramebufferResponse>;
using RsdpRequest = Request<RsdpResponse>;
using SmbiosRequest = Request<SmbiosResponse>;
using ExecutableAddressRequest = Request<ExecutableAddressResponse>;
using BootloaderInfoRequest = Request<BootloaderInfoResponse>;

// Begins like Request but has a field after the response pointer, so it is written out instead of
// being an alias of the template.
struct MpRequest {
    uint64_t id[4];
    uint64_t revision;
    MpResponse* response;
    uint64_t flags; // bit 0: enable x2APIC if possible
};

// The two trailing fields list internal modules; a count of 0 goes with a null pointer.
struct ModuleRequest {
    uint64_t id[4];
    uint64_t revision;
    ModuleResponse* response;
    uint64_t internal_module_count;
    InternalModule** internal_modules;
};

struct StackSizeRequest {
    uint64_t id[4];
    uint64_t revision;
    StackSizeResponse* response;
    uint64_t stack_size; // bytes, for the bootstrap and every other processor
};

// --- Layout ------------------------------------------------------------------

static_assert(sizeof(void*) == 8);

// The four id words take 0x20 bytes, then come revision and response. One instance has its offsets
// checked; the other aliases share the template and have only their size checked.
static_assert(offsetof(HhdmRequest, revision) == 0x20);
static_assert(offsetof(HhdmRequest, response) == 0x28);
static_assert(sizeof(HhdmRequest) == 0x30);
static_assert(sizeof(MemmapRequest) == 0x30);
static_assert(sizeof(FramebufferRequest) == 0x30);
static_assert(sizeof(RsdpRequest) == 0x30);
static_assert(sizeof(SmbiosRequest) == 0x30);
static_assert(sizeof(ExecutableAddressRequest) == 0x30);
static_assert(sizeof(BootloaderInfoRequest) == 0x30);

static_assert(offsetof(MpRequest, revision) == 0x20);
static_assert(offsetof(MpRequest, response) == 0x28);
static_assert(offsetof(MpRequest, flags) == 0x30);
static_assert(sizeof(MpRequest) == 0x38);

static_assert(offsetof(ModuleRequest, revision) == 0x20);
static_assert(offsetof(ModuleRequest, response) == 0x28);
static_assert(offsetof(ModuleRequest, internal_module_count) == 0x30);
static_assert(offsetof(ModuleRequest, internal_modules) == 0x38);
static_assert(sizeof(ModuleRequest) == 0x40);

static_assert(offsetof(StackSizeRequest, revision) == 0x20);
static_assert(offsetof(StackSizeRequest, response) == 0x28);
static_assert(offsetof(StackSizeRequest, stack_size) == 0x30);
static_assert(sizeof(StackSizeRequest) == 0x38);

static_assert(offsetof(HhdmResponse, offset) == 0x08);
static_assert(sizeof(HhdmResponse) == 16);

static_assert(offsetof(MemmapEntry, length) == 0x08);
static_assert(offsetof(MemmapEntry, type) == 0x10);
static_assert(sizeof(MemmapEntry) == 24);
static_assert(offsetof(MemmapResponse, entry_count) == 0x08);
static_assert(offsetof(MemmapResponse, entries) == 0x10);
static_assert(sizeof(MemmapResponse) == 24);

static_assert(offsetof(Framebuffer, width) == 0x08);
static_assert(offsetof(Framebuffer, height) == 0x10);
static_assert(offsetof(Framebuffer, pitch) == 0x18);
static_assert(offsetof(Framebuffer, bpp) == 0x20);
static_assert(offsetof(Framebuffer, memory_model) == 0x22);
// The odd offset holds only while ColourMasks has an alignment of one byte. A wider member there
// would move the masks and break this line.
static_assert(offsetof(Framebuffer, masks) == 0x23);
static_assert(offsetof(Framebuffer, unused) == 0x29);
static_assert(offsetof(Framebuffer, edid_size) == 0x30);
static_assert(offsetof(Framebuffer, edid) == 0x38);
static_assert(sizeof(Framebuffer) == 0x40);
static_assert(offsetof(FramebufferResponse, framebuffer_count) == 0x08);
static_assert(offsetof(FramebufferResponse, framebuffers) == 0x10);
static_assert(sizeof(FramebufferResponse) == 24);

static_assert(offsetof(RsdpResponse, address) == 0x08);
static_assert(sizeof(RsdpResponse) == 16);
static_assert(offsetof(SmbiosResponse, entry_32) == 0x08);
static_assert(offsetof(SmbiosResponse, entry_64) == 0x10);
static_assert(sizeof(SmbiosResponse) == 24);
static_assert(offsetof(ExecutableAddressResponse, physical_base) == 0x08);
static_assert(offsetof(ExecutableAddressResponse, virtual_base) == 0x10);
static_assert(sizeof(ExecutableAddressResponse) == 24);
static_assert(offsetof(BootloaderInfoResponse, name) == 0x08);
static_assert(offsetof(BootloaderInfoResponse, version) == 0x10);
static_assert(sizeof(BootloaderInfoResponse) == 24);
static_assert(sizeof(StackSizeResponse) == 8);

static_assert(sizeof(Uuid) == 16);
static_assert(offsetof(Uuid, b) == 0x04);
static_assert(offsetof(Uuid, c) == 0x06);
static_assert(offsetof(Uuid, d) == 0x08);
// The six 32-bit fields from 0x28 end at 0x40, and three 16-byte Uuids bring the size to 0x70, or
// 112.
static_assert(offsetof(File, address) == 0x08);
static_assert(offsetof(File, size) == 0x10);
static_assert(offsetof(File, path) == 0x18);
static_assert(offsetof(File, string) == 0x20);
static_assert(offsetof(File, media_type) == 0x28);
static_assert(offsetof(File, unused) == 0x2C);
static_assert(offsetof(File, tftp_ip) == 0x30);
static_assert(offsetof(File, tftp_port) == 0x34);
static_assert(offsetof(File, partition_index) == 0x38);
static_assert(offsetof(File, mbr_disk_id) == 0x3C);
static_assert(offsetof(File, gpt_disk_uuid) == 0x40);
static_assert(offsetof(File, gpt_part_uuid) == 0x50);
static_assert(offsetof(File, part_uuid) == 0x60);
static_assert(sizeof(File) == 112);
static_assert(offsetof(InternalModule, string) == 0x08);
static_assert(offsetof(InternalModule, flags) == 0x10);
static_assert(sizeof(InternalModule) == 24);
static_assert(offsetof(ModuleResponse, module_count) == 0x08);
static_assert(offsetof(ModuleResponse, modules) == 0x10);
static_assert(sizeof(ModuleResponse) == 24);

static_assert(offsetof(MpInfo, lapic_id) == 0x04);
static_assert(offsetof(MpInfo, reserved) == 0x08);
static_assert(offsetof(MpInfo, goto_address) == 0x10);
static_assert(offsetof(MpInfo, extra_argument) == 0x18);
static_assert(sizeof(MpInfo) == 32);
// The two 32-bit fields share one 8-byte slot, which puts cpu_count at 0x10 without padding.
static_assert(offsetof(MpResponse, flags) == 0x08);
static_assert(offsetof(MpResponse, bsp_lapic_id) == 0x0C);
static_assert(offsetof(MpResponse, cpu_count) == 0x10);
static_assert(offsetof(MpResponse, cpus) == 0x18);
static_assert(sizeof(MpResponse) == 32);

} // namespace limine
