// What vornboot understands of the Limine boot protocol, as plain computation
// over bytes: finding the kernel's requests in its loaded image, answering the
// base-revision tag, reading the boot configuration and turning the firmware
// memory map into the protocol's. Host tests drive every part of it.
#pragma once

#include <stdint.h>

#include "boot/limine/limine.hpp"
#include "efi/memmap.hpp"
#include "lib/text.hpp"

namespace protocol {

// The requests vornboot answers, by position in ScanResult::at.
enum class Request : uint8_t {
    mp,
    hhdm,
    memmap,
    framebuffer,
    rsdp,
    smbios,
    executable_address,
    bootloader_info,
    module,
    stack_size,
};
constexpr uint64_t KNOWN_REQUESTS = 10;
// Requests of any kind one image may carry.
constexpr uint64_t MAX_REQUESTS = 64;
constexpr uint64_t NOT_FOUND = ~0ull;

enum class ScanError : uint8_t { none, duplicate_request, too_many_requests };

struct ScanResult {
    ScanError error = ScanError::none;
    // Byte offset of each known request in the image, NOT_FOUND when absent.
    uint64_t at[KNOWN_REQUESTS] = {};
    uint64_t tag_at = NOT_FOUND; // the base-revision tag
    uint64_t requests = 0;       // every request found, known or not
    // Requests not answered: unknown identifiers, and known ones whose
    // fields the window's end cuts off.
    uint64_t unknown = 0;
    // The window scanned: after the last start marker, up to the first end
    // marker behind it.
    uint64_t window_begin = 0, window_end = 0;

    uint64_t offsetOf(Request r) const { return at[static_cast<uint8_t>(r)]; }
};

// Scans image[0, size) at 8-byte steps. Requests and the tag count only
// inside the marker window, whole; two requests with one identifier are
// refused.
ScanResult scan(const uint8_t* image, uint64_t size);

// The base revisions vornboot grants: 5 and 6 describe the same x86-64 entry
// state. Older revisions need an identity map and are refused.
constexpr uint64_t LOWEST_REVISION = 5;
constexpr uint64_t HIGHEST_REVISION = 6;

enum class TagAnswer : uint8_t {
    granted, // word 1 = the revision, word 2 = 0
    too_new, // booted with `highest`: word 1 = highest, word 2 untouched
    too_old, // the boot must stop
    absent,  // no tag: revision 0, refused like too_old
};

// Answers the tag at `tag` (three words) for a manager that grants revisions
// LOWEST_REVISION up to `highest`. `used` is the revision the boot runs under.
TagAnswer answerTag(volatile uint64_t* tag, uint64_t highest, uint64_t* used);

// \boot\vornboot.cfg: one "key=value" per line, '#' starts a comment.
//   revision=N       highest base revision to grant (5 or 6; default 6)
//   module=no        boot without the ramdisk module
//   chain=PATH       start the EFI program at PATH instead of the kernel
struct Config {
    uint64_t highest_revision = HIGHEST_REVISION;
    bool module = true;
    Text chain; // empty: boot the kernel
    // The first line that could not be read, empty when every line was fine.
    Text bad_line;
};
Config parseConfig(Text text);

// --- Memory map ---------------------------------------------------------------

// The protocol's type for a firmware memory type.
uint64_t limineTypeOf(uint32_t efi_type);

// A range whose type overrides the firmware's (the kernel image, the modules).
struct Carve {
    uint64_t base, len, type;
};

// Entries buildMemmap may write for a map of `descriptors` ranges with
// `carves` carved ranges.
uint64_t memmapCapacity(uint64_t descriptors, uint64_t carves);

// Fills out[0, capacity) from the map, cut by the carves: sorted by base,
// neighbours of one type merged, usable and bootloader-reclaimable entries
// shrunk to whole pages. Returns the entry count, or NOT_FOUND when the map
// needs more than `capacity` entries. Calls no firmware service.
uint64_t buildMemmap(const memmap::MemoryMapView& view, const Carve* carves, uint64_t carve_count,
                     limine::MemmapEntry* out, uint64_t capacity);

} // namespace protocol
