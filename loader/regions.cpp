/*
 * Translates a memory map that memmap has already read into the handoff's region table. Each
 * descriptor passes from its checked range and UEFI type to addRegion, which collects the
 * overlapping carves in address order and emits the range around them. Carves persist between
 * calls until reset and affect only ranges added after them, while the piece array is refilled for
 * each range. Merging and the own-range check work on the table as it stands, so they belong after
 * the regions have been added.
 */
#include "loader/regions.hpp"

#include "efi/alloc.hpp"
#include "efi/serial.hpp"

namespace regions {

namespace {

CarveEntry carves[MAX_CARVES];
// Number of live carves; addCarve fills the slot at this index.
uint64_t carve_count = 0;

struct Piece {
    uint64_t start, end;
    MemoryKind kind;
};
Piece pieces[MAX_PIECES];

// What a region slot holds when no region is in it.
constexpr loader_abi::MemoryRegion UNUSED_REGION{0, 0, MemoryKind::reserved, 0};

// Adds one region unless an earlier append has failed. The count is checked before the write, so
// the table never grows past MAX_REGIONS.
void appendRegion(Handoff* h, uint64_t base, uint64_t len, MemoryKind kind, bool* ok) {
    if (!*ok)
        return;
    if (h->region_count >= loader_abi::MAX_REGIONS) {
        *ok = false;
        return;
    }
    h->regions[h->region_count++] = loader_abi::MemoryRegion{base, len, kind, 0};
}

// Collects the carve pieces inside [base, end), sorted by start with equal
// starts in list order. False when there are more than MAX_PIECES.
bool collectPieces(uint64_t base, uint64_t end, uint64_t* count) {
    uint64_t n = 0;
    for (uint64_t c = 0; c < carve_count; ++c) {
        uint64_t cs = carves[c].base, ce = cs + carves[c].len;
        if (ce <= base || end <= cs)
            continue;
        // Reached only with a further overlapping carve in hand, so exactly MAX_PIECES pieces
        // still succeed.
        if (n == MAX_PIECES)
            return false;
        // Clips the carve to the range: a carve [0x1000, 0x6000) against [0x4000, 0x9000) leaves
        // [0x4000, 0x6000). The rest is picked up when the neighbouring range is added.
        uint64_t ps = cs > base ? cs : base, pe = ce < end ? ce : end;
        if (pe <= ps)
            continue;
        uint64_t at = n;
        // Shifts later starts up by one to open the slot for the new piece, so no separate sort
        // pass is needed.
        while (at > 0 && pieces[at - 1].start > ps) {
            pieces[at] = pieces[at - 1];
            --at;
        }
        pieces[at] = Piece{ps, pe, carves[c].kind};
        ++n;
    }
    *count = n;
    return true;
}

} // namespace

bool addCarve(uint64_t base, uint64_t len, MemoryKind kind) {
    if (carve_count == MAX_CARVES)
        return false;
    // Checked once on entry so that collectPieces can add base and len without a test of its own.
    serial::checkedAdd(base, len, "切割区间末端溢出");
    carves[carve_count++] = CarveEntry{base, len, kind};
    return true;
}

uint64_t carveCount() { return carve_count; }

// Boot services memory gets a kind apart from usable, although UEFI frees it once boot services
// end. Types without a case, future ones included, fall to reserved.
MemoryKind kindOfEfiType(uint32_t type) {
    switch (type) {
    case efi::BootServicesCode:
    case efi::BootServicesData:
        return MemoryKind::bootloader_reclaim;
    case efi::ConventionalMemory:
        return MemoryKind::usable;
    case efi::UnusableMemory:
        return MemoryKind::bad;
    case efi::ACPIReclaimMemory:
        return MemoryKind::acpi_reclaim;
    case efi::ACPIMemoryNVS:
        return MemoryKind::acpi_nvs;
    case efi::MemoryMappedIO:
    case efi::MemoryMappedIOPortSpace:
        return MemoryKind::mmio;
    default:
        // The loader's own code and data, runtime services, PAL code,
        // persistent, unaccepted and OEM memory: the kernel keeps out.
        return MemoryKind::reserved;
    }
}

bool addRegion(Handoff* handoff, uint64_t base, uint64_t len, MemoryKind kind) {
    uint64_t end = serial::checkedAdd(base, len, "内存区末端溢出");
    uint64_t n = 0;
    if (!collectPieces(base, end, &n))
        return false;
    bool ok = true;
    if (n == 0) {
        // An empty range adds no region and still counts as success.
        if (len > 0)
            appendRegion(handoff, base, len, kind, &ok);
        return ok;
    }
    uint64_t cursor = base;
    for (uint64_t i = 0; i < n; ++i) {
        // The gap before a piece keeps the range's kind. A carve that starts at the base leaves no
        // gap, and the test below avoids a zero-length region.
        const Piece& p = pieces[i];
        if (p.start > cursor)
            appendRegion(handoff, cursor, p.start - cursor, kind, &ok);
        appendRegion(handoff, p.start, p.end - p.start, p.kind, &ok);
        cursor = p.end;
    }
    if (end > cursor)
        appendRegion(handoff, cursor, end - cursor, kind, &ok);
    return ok;
}

bool addRegionsFromMap(Handoff* handoff, const memmap::MemoryMapView& view) {
    for (uint64_t i = 0; i < view.count; ++i) {
        const efi::MemoryDescriptor& d = memmap::descriptorAt(view, i);
        if (d.number_of_pages == 0)
            continue;
        memmap::Range r = memmap::descriptorRange(d);
        if (!addRegion(handoff, r.base, r.len, kindOfEfiType(d.type)))
            return false;
    }
    return true;
}

void clearRegions(Handoff* handoff) {
    // Must run before the count is zeroed, since the count bounds the loop.
    for (uint32_t i = 0; i < handoff->region_count; ++i)
        handoff->regions[i] = UNUSED_REGION;
    handoff->region_count = 0;
}

void mergeRegions(Handoff* handoff) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < handoff->region_count; ++i) {
        const loader_abi::MemoryRegion& r = handoff->regions[i];
        if (kept > 0) {
            loader_abi::MemoryRegion& last = handoff->regions[kept - 1];
            // Both kind and address must match: usable [0x1000, 0x3000) followed by usable
            // [0x3000, 0x4000) becomes one region of length 0x3000.
            if (last.kind == r.kind && last.base + last.len == r.base) {
                last.len += r.len;
                continue;
            }
        }
        handoff->regions[kept++] = r;
    }
    // Vacated slots go back to their default contents.
    for (uint32_t i = kept; i < handoff->region_count; ++i)
        handoff->regions[i] = UNUSED_REGION;
    handoff->region_count = kept;
}

bool ownRangesClear(const Handoff* handoff) {
    for (uint64_t o = 0; o < alloc::ownRangeCount(); ++o) {
        const alloc::OwnRange& own = alloc::ownRange(o);
        for (uint32_t i = 0; i < handoff->region_count; ++i) {
            const loader_abi::MemoryRegion& r = handoff->regions[i];
            if (r.kind == MemoryKind::usable && own.base < r.base + r.len &&
                r.base < own.base + own.len)
                return false;
        }
    }
    return true;
}

// Old entries stay in the array but are out of reach until addCarve overwrites them.
void reset() { carve_count = 0; }

} // namespace regions
