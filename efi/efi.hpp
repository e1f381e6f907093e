// The few UEFI firmware structures the boot programs touch, written out by hand
// from the UEFI 2.x standard. Every firmware entry point carries ms_abi
// explicitly: on the PE target it is the default anyway, and the host tests
// (System V) then call their fake firmware with the same convention.
// Only the fields the programs read are named; the rest are placeholders that
// keep the offsets, which are pinned by the static_asserts below.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib/page.hpp"

#define EFIAPI __attribute__((ms_abi))

namespace efi {

using Status = uint64_t;
using Handle = void*;

// A failing status has the top bit set, so BUFFER_TOO_SMALL is 0x8000000000000005. Code that
// compares against the bare number 5 would not match.
constexpr Status ERROR_BIT = 1ull << 63;
constexpr Status SUCCESS = 0;
constexpr Status LOAD_ERROR = ERROR_BIT | 1;
constexpr Status INVALID_PARAMETER = ERROR_BIT | 2;
constexpr Status UNSUPPORTED = ERROR_BIT | 3;
constexpr Status BUFFER_TOO_SMALL = ERROR_BIT | 5;
constexpr Status DEVICE_ERROR = ERROR_BIT | 7;
constexpr Status OUT_OF_RESOURCES = ERROR_BIT | 9;
constexpr Status NOT_FOUND = ERROR_BIT | 14;
constexpr Status ACCESS_DENIED = ERROR_BIT | 15;

// UEFI warnings are non-zero with the top bit clear, so they pass as no error here. Compare with
// SUCCESS where a warning must not be accepted.
constexpr bool isError(Status s) { return (s & ERROR_BIT) != 0; }

// The first three fields are integers, stored little-endian on x86-64, and data4 is a plain byte
// sequence. The layout has to match the firmware's, since pointers to these structures are passed
// to it.
struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16);

// Compares member by member, which keeps it usable in constant expressions, where memcmp is not.
constexpr bool sameGuid(const Guid& a, const Guid& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i])
            return false;
    return true;
}

constexpr Guid LOADED_IMAGE_PROTOCOL_GUID = {
    0x5B1B31A1, 0x9562, 0x11D2, {0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
constexpr Guid SIMPLE_FILE_SYSTEM_PROTOCOL_GUID = {
    0x964E5B22, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
// Names a kind of file information rather than a protocol: it is passed to get_info to select the
// block that holds the file size.
constexpr Guid FILE_INFO_ID = {
    0x09576E92, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
constexpr Guid GRAPHICS_OUTPUT_PROTOCOL_GUID = {
    0x9042A9DE, 0x23DC, 0x4A38, {0x96, 0xFB, 0x7A, 0xDE, 0xD0, 0x80, 0x51, 0x6A}};
constexpr Guid ACPI_20_TABLE_GUID = {
    0x8868E871, 0xE4F1, 0x11D3, {0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81}};
constexpr Guid ACPI_10_TABLE_GUID = {
    0xEB9D2D30, 0x2D88, 0x11D3, {0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
// Differs from the ACPI 1.0 identifier only in the last digit of data1, so a comparison must
// include that whole field.
constexpr Guid SMBIOS_TABLE_GUID = {
    0xEB9D2D31, 0x2D88, 0x11D3, {0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
constexpr Guid SMBIOS3_TABLE_GUID = {
    0xF2FD1544, 0x9794, 0x4A2C, {0x99, 0x2E, 0xE5, 0xBB, 0xCF, 0x20, 0xE3, 0x94}};

// Memory types (UEFI 2.x, EFI_MEMORY_TYPE).
enum MemoryType : uint32_t {
    ReservedMemoryType = 0,
    LoaderCode = 1,
    // Every block from alloc.cpp is requested with this type, so the firmware's own map lists
    // those blocks under it.
    LoaderData = 2,
    // Boot-services memory, code and data alike, belongs to the firmware until ExitBootServices
    // succeeds and is free for the system afterwards.
    BootServicesCode = 3,
    BootServicesData = 4,
    // Runtime-services memory stays in use by the firmware after boot services end, so it must not
    // be given out as free.
    RuntimeServicesCode = 5,
    RuntimeServicesData = 6,
    ConventionalMemory = 7,
    UnusableMemory = 8,
    // Holds ACPI tables and may be reused once the system has read them, unlike ACPIMemoryNVS,
    // which must be preserved.
    ACPIReclaimMemory = 9,
    ACPIMemoryNVS = 10,
    MemoryMappedIO = 11,
    MemoryMappedIOPortSpace = 12,
    PalCode = 13,
    PersistentMemory = 14,
};

constexpr uint32_t ALLOCATE_ANY_PAGES = 0;
// With this type the address argument carries a limit on entry; with ALLOCATE_ANY_PAGES its value
// on entry is ignored.
constexpr uint32_t ALLOCATE_MAX_ADDRESS = 1;
constexpr uint32_t LOCATE_BY_PROTOCOL = 2;
// An interface opened this way needs no matching CloseProtocol call, which is why close_protocol
// has no counterpart to open_protocol here.
constexpr uint32_t OPEN_PROTOCOL_BY_HANDLE_PROTOCOL = 0x1;
constexpr uint64_t FILE_MODE_READ = 0x1;

// Step through a firmware map by the descriptor_size that get_memory_map returns, not by sizeof,
// which is 40 here. Firmware may use a larger stride, such as 48, and plain array indexing would
// then read from the middle of entries. Pages are counted in units of 4096 bytes.
struct MemoryDescriptor {
    uint32_t type;
    uint32_t _pad;
    uint64_t physical_start;
    uint64_t virtual_start;
    uint64_t number_of_pages;
    uint64_t attribute;
};
static_assert(offsetof(MemoryDescriptor, physical_start) == 8);
static_assert(offsetof(MemoryDescriptor, number_of_pages) == 24);
// The programs read nothing past NumberOfPages, so a firmware stride must cover
// at least this much.
constexpr uint64_t DESCRIPTOR_FIELDS_READ = offsetof(MemoryDescriptor, number_of_pages) + 8;

// These 24 bytes open both the boot-services table and the system table, so the first member after
// the header sits at offset 24 in each.
struct TableHeader {
    uint64_t signature;
    uint32_t revision;
    uint32_t header_size;
    uint32_t crc32;
    uint32_t reserved;
};
static_assert(sizeof(TableHeader) == 24);

using AllocatePagesFn = Status(EFIAPI*)(uint32_t type, uint32_t memory_type, uint64_t pages,
                                        uint64_t* memory);
using GetMemoryMapFn = Status(EFIAPI*)(uint64_t* map_size, MemoryDescriptor* map, uint64_t* map_key,
                                       uint64_t* descriptor_size, uint32_t* descriptor_version);
using AllocatePoolFn = Status(EFIAPI*)(uint32_t pool_type, uint64_t size, void** buffer);
using LocateHandleFn = Status(EFIAPI*)(uint32_t search_type, const Guid* protocol, void* search_key,
                                       uint64_t* buffer_size, Handle* buffer);
using ExitBootServicesFn = Status(EFIAPI*)(Handle image, uint64_t map_key);
using LoadImageFn = Status(EFIAPI*)(uint8_t boot_policy, Handle parent, void* device_path,
                                    void* source, uint64_t source_size, Handle* image);
using StartImageFn = Status(EFIAPI*)(Handle image, uint64_t* exit_data_size, char16_t** exit_data);
using OpenProtocolFn = Status(EFIAPI*)(Handle handle, const Guid* protocol, void** interface,
                                       Handle agent, Handle controller, uint32_t attributes);

// The order of members is the firmware's binary interface, so none may be added, removed or moved.
// To use another service, give its void* slot a function pointer type in place. A slot's offset is
// 24 plus 8 times its position: locate_handle has 19 slots before it, and 24 + 152 = 176.
struct BootServices {
    TableHeader hdr;
    void* raise_tpl;
    void* restore_tpl;
    AllocatePagesFn allocate_pages;
    void* free_pages;
    // map_size is in and out: the buffer's capacity on entry, the map's size on return. The
    // returned map_key identifies this state of the map.
    GetMemoryMapFn get_memory_map;
    AllocatePoolFn allocate_pool;
    void* free_pool;
    void* create_event;
    void* set_timer;
    void* wait_for_event;
    void* signal_event;
    void* close_event;
    void* check_event;
    void* install_protocol_interface;
    void* reinstall_protocol_interface;
    void* uninstall_protocol_interface;
    void* handle_protocol;
    void* reserved;
    void* register_protocol_notify;
    LocateHandleFn locate_handle;
    void* locate_device_path;
    void* install_configuration_table;
    LoadImageFn load_image;
    StartImageFn start_image;
    void* exit;
    void* unload_image;
    // Takes the key of the current memory map. An allocation made after the map was read can
    // change the map, and the firmware then rejects the old key, so the map must be read again.
    ExitBootServicesFn exit_boot_services;
    void* get_next_monotonic_count;
    void* stall;
    void* set_watchdog_timer;
    void* connect_controller;
    void* disconnect_controller;
    OpenProtocolFn open_protocol;
};
static_assert(offsetof(BootServices, allocate_pages) == 40);
static_assert(offsetof(BootServices, get_memory_map) == 56);
static_assert(offsetof(BootServices, allocate_pool) == 64);
static_assert(offsetof(BootServices, locate_handle) == 176);
static_assert(offsetof(BootServices, load_image) == 200);
static_assert(offsetof(BootServices, start_image) == 208);
static_assert(offsetof(BootServices, exit_boot_services) == 232);
static_assert(offsetof(BootServices, open_protocol) == 280);

// The identifier decides what vendor_table points to, so check it before casting the pointer.
struct ConfigurationTable {
    Guid vendor_guid;
    void* vendor_table;
};
static_assert(sizeof(ConfigurationTable) == 24);

struct SystemTable {
    TableHeader hdr;
    char16_t* firmware_vendor;
    uint32_t firmware_revision;
    uint32_t _pad;
    Handle console_in_handle;
    void* con_in;
    Handle console_out_handle;
    void* con_out;
    Handle standard_error_handle;
    void* std_err;
    void* runtime_services;
    // The firmware sets this to null when ExitBootServices succeeds, so a pointer read earlier
    // must not be kept and used past that point.
    BootServices* boot_services;
    // The configuration table has no terminating entry; this count is its only bound.
    uint64_t number_of_table_entries;
    ConfigurationTable* configuration_table;
};
static_assert(offsetof(SystemTable, con_out) == 64);
static_assert(offsetof(SystemTable, boot_services) == 96);
static_assert(offsetof(SystemTable, number_of_table_entries) == 104);
static_assert(offsetof(SystemTable, configuration_table) == 112);

// Declares just the leading fields of the firmware's structure. Use it only through the pointer
// the firmware returns, since sizeof does not cover the whole object.
struct LoadedImageProtocol {
    uint32_t revision;
    uint32_t _pad;
    Handle parent_handle;
    SystemTable* system_table;
    // The device the image was loaded from; openBootVolume asks this handle for the file system.
    Handle device_handle;
};
static_assert(offsetof(LoadedImageProtocol, device_handle) == 24);

struct FileProtocol;
using FileOpenFn = Status(EFIAPI*)(FileProtocol* self, FileProtocol** out, const char16_t* name,
                                   uint64_t mode, uint64_t attributes);
using FileCloseFn = Status(EFIAPI*)(FileProtocol* self);
using FileReadFn = Status(EFIAPI*)(FileProtocol* self, uint64_t* size, void* buffer);
using FileGetInfoFn = Status(EFIAPI*)(FileProtocol* self, const Guid* type, uint64_t* size,
                                      void* buffer);

// Each function takes the file itself as its first argument. A directory is represented by the
// same type, so the volume's root is what other files are opened through.
struct FileProtocol {
    uint64_t revision;
    FileOpenFn open;
    FileCloseFn close;
    void* delete_;
    // size is the buffer's capacity on entry and the number of bytes read on return, which can be
    // smaller at the end of the file.
    FileReadFn read;
    void* write;
    void* get_position;
    void* set_position;
    // When the block is too small, the call gives BUFFER_TOO_SMALL and writes the needed size to
    // size.
    FileGetInfoFn get_info;
};
static_assert(offsetof(FileProtocol, open) == 8);
static_assert(offsetof(FileProtocol, close) == 16);
static_assert(offsetof(FileProtocol, read) == 32);
static_assert(offsetof(FileProtocol, get_info) == 64);

struct SimpleFileSystemProtocol;
using OpenVolumeFn = Status(EFIAPI*)(SimpleFileSystemProtocol* self, FileProtocol** root);
struct SimpleFileSystemProtocol {
    uint64_t revision;
    OpenVolumeFn open_volume;
};
static_assert(offsetof(SimpleFileSystemProtocol, open_volume) == 8);

// EFI_FILE_INFO: fixed fields, then the file name in UCS-2.
constexpr uint64_t FILE_INFO_FILE_SIZE_OFFSET = 8;
// Three 8-byte sizes, three 16-byte times and an 8-byte attribute come first: 24 + 48 + 8 = 80.
constexpr uint64_t FILE_INFO_NAME_OFFSET = 80;

struct GraphicsModeInfo {
    uint32_t version;
    uint32_t horizontal_resolution;
    uint32_t vertical_resolution;
    uint32_t pixel_format;
    uint32_t pixel_information[4];
    // Can exceed horizontal_resolution when rows are padded, so row addresses must be computed
    // from this value and not from the visible width.
    uint32_t pixels_per_scan_line;
};
static_assert(offsetof(GraphicsModeInfo, pixels_per_scan_line) == 32);

struct GraphicsMode {
    uint32_t max_mode;
    uint32_t mode;
    GraphicsModeInfo* info;
    uint64_t size_of_info;
    uint64_t frame_buffer_base;
    uint64_t frame_buffer_size;
};
static_assert(offsetof(GraphicsMode, info) == 8);
static_assert(offsetof(GraphicsMode, frame_buffer_base) == 24);

// Three function slots of 8 bytes put the mode pointer at offset 24. They stay untyped because the
// programs only read the current mode and never change it.
struct GraphicsOutputProtocol {
    void* query_mode;
    void* set_mode;
    void* blt;
    GraphicsMode* mode;
};
static_assert(offsetof(GraphicsOutputProtocol, mode) == 24);

} // namespace efi
