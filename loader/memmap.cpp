/*
 * Reads the UEFI memory map through boot services and turns it into the handoff's region table. A
 * size query sizes a pool buffer, a second call fills it, and each descriptor with pages then gets
 * a memory kind and is split wherever carves overlap it. The carve list lasts until reset, so a
 * carve must be added before the ranges it is to cut. The piece array is scratch that addRegion
 * overwrites, which makes the code non-reentrant. Full tables come back as false, while
 * inconsistent firmware numbers stop the boot.
 */
#include "loader/memmap.hpp"

#include "loader/alloc.hpp"
#include "loader/firmware.hpp"
#include "loader/serial.hpp"

namespace memmap {

namespace {

CarveEntry carves[MAX_CARVES];
// Only the entries below this count are live; later slots may hold stale carves and are not read.
uint64_t carve_count = 0;

// One carve clipped to the range being added, as half-open [start, end).
struct Piece {
    uint64_t start, end;
    MemoryKind kind;
};
Piece pieces[MAX_PIECES];

// UEFI pages are 4 KiB, so 2^52 of them make 2^64 bytes, one more than uint64_t can hold. Page
// counts must stay below this.
constexpr uint64_t MAX_PAGES = 1ull << 52;

// What a region slot holds when no region is in it.
constexpr loader_abi::MemoryRegion UNUSED_REGION{0, 0, MemoryKind::reserved, 0};

// The numbers a GetMemoryMap call returned must describe whole, aligned
// descriptors that hold every field the loader reads.
MemoryMapView describe(uint64_t map_size, uint64_t key, uint64_t desc_size, uint32_t version,
                       uint64_t buffer) {
    // Has to come before the remainder and the division below, which would otherwise divide by
    // zero.
    if (desc_size == 0)
        serial::internalFault("内存图描述符大小为 0");
    if (desc_size < efi::DESCRIPTOR_FIELDS_READ)
        serial::internalFault("内存图描述符过小");
    // Descriptors hold 64-bit fields: in an 8-byte-aligned buffer, a stride that is a multiple of
    // 8 keeps every descriptor aligned.
    if (desc_size % 8 != 0)
        serial::internalFault("内存图描述符未对齐");
    if (map_size % desc_size != 0)
        serial::internalFault("内存图大小不是描述符大小的整数倍");
    // The stride is the firmware's, which may exceed the struct's size: 4,800 bytes at 48 each
    // count as 100 descriptors.
    return MemoryMapView{key, desc_size, map_size / desc_size, version, buffer};
}

void appendRegion(Handoff* h, uint64_t base, uint64_t len, MemoryKind kind, bool* ok) {
    // A failure sticks: once *ok is false, later calls do nothing, so addRegion can test it once
    // at the end.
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
        // Cannot wrap, because addCarve has already checked this sum.
        uint64_t cs = carves[c].base, ce = cs + carves[c].len;
        if (ce <= base || end <= cs)
            continue;
        if (n == MAX_PIECES)
            return false;
        uint64_t ps = cs > base ? cs : base, pe = ce < end ? ce : end;
        // Drops empty pieces: a zero-length carve strictly inside the range passes the overlap
        // test above with ps == pe.
        if (pe <= ps)
            continue;
        uint64_t at = n;
        // Insertion sort step. The strict comparison stops at an equal start, which keeps list
        // order: starts 0x1000, 0x5000 and a new 0x3000 shift only 0x5000.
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

loader::Optional<MemoryMapView> probeMemoryMap() {
    efi::BootServices* bs = firmware::bootServices();
    if (bs == nullptr)
        return {};
    uint64_t size = 0, key = 0, desc_size = 0;
    uint32_t version = 0;
    efi::Status s = bs->get_memory_map(&size, nullptr, &key, &desc_size, &version);
    // With size 0 and no buffer, BUFFER_TOO_SMALL is the usual answer and still delivers the
    // sizes.
    if (s != efi::SUCCESS && s != efi::BUFFER_TOO_SMALL)
        return {};
    return loader::Optional<MemoryMapView>::of(describe(size, key, desc_size, version, 0));
}

FirstReading readFirstMemoryMap() {
    auto probe = probeMemoryMap();
    if (!probe)
        serial::fatal("取内存图信息失败");
    // The slack is counted before allocating because the allocation can itself change the map. For
    // 100 descriptors of 48 bytes the buffer takes (100 + 32) * 48 = 6,336 bytes.
    const uint64_t descriptors =
        serial::checkedAdd(probe.value.count, MEMMAP_SLACK, "内存图缓冲大小溢出");
    const uint64_t bytes =
        serial::checkedMul(descriptors, probe.value.descriptor_size, "内存图缓冲大小溢出");
    auto buffer = alloc::allocPool(bytes);
    if (!buffer)
        serial::fatal("分配内存图缓冲失败");
    auto map = readMemoryMap(buffer.value.addr, buffer.value.len);
    if (!map)
        serial::fatal("取内存图内容失败");
    return {map.value, buffer.value.len, descriptors};
}

loader::Optional<MemoryMapView> readMemoryMap(uint64_t buffer, uint64_t capacity) {
    efi::BootServices* bs = firmware::bootServices();
    if (bs == nullptr)
        return {};
    if (buffer % 8 != 0)
        serial::internalFault("内存图缓冲未对齐");
    // In and out: the call takes the buffer's capacity here and replaces it with the bytes the map
    // occupies.
    uint64_t size = capacity, key = 0, desc_size = 0;
    uint32_t version = 0;
    auto* map = reinterpret_cast<efi::MemoryDescriptor*>(buffer);
    if (efi::isError(bs->get_memory_map(&size, map, &key, &desc_size, &version)))
        return {};
    if (size > capacity)
        serial::internalFault("内存图超出缓冲");
    return loader::Optional<MemoryMapView>::of(describe(size, key, desc_size, version, buffer));
}

const efi::MemoryDescriptor& descriptorAt(const MemoryMapView& view, uint64_t index) {
    if (index >= view.count)
        serial::internalFault("内存图描述符下标越界");
    // Steps by the firmware's descriptor size in bytes; indexing a typed pointer would step by the
    // struct's size instead.
    return *reinterpret_cast<const efi::MemoryDescriptor*>(view.buffer +
                                                           index * view.descriptor_size);
}

Range descriptorRange(const efi::MemoryDescriptor& d) {
    if (d.number_of_pages >= MAX_PAGES)
        serial::internalFault("内存图页数过大");
    uint64_t len = d.number_of_pages * PAGE_SIZE;
    // Called only for its stop on overflow, so that base + len of the returned range cannot wrap.
    serial::checkedAdd(d.physical_start, len, "内存图区间末端溢出");
    return Range{d.physical_start, len};
}

bool addCarve(uint64_t base, uint64_t len, MemoryKind kind) {
    if (carve_count == MAX_CARVES)
        return false;
    serial::checkedAdd(base, len, "切割区间末端溢出");
    carves[carve_count++] = CarveEntry{base, len, kind};
    return true;
}

uint64_t carveCount() { return carve_count; }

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
    // A false here leaves the table as it was, whereas a full table found further down keeps the
    // regions already appended.
    if (!collectPieces(base, end, &n))
        return false;
    bool ok = true;
    if (n == 0) {
        if (len > 0)
            appendRegion(handoff, base, len, kind, &ok);
        return ok;
    }
    // The cursor marks how far the range has been emitted. Range [0x1000, 0x8000) with a carve at
    // [0x3000, 0x5000) gives three regions: 0x1000 to 0x3000 and 0x5000 to 0x8000 of the range's
    // kind, and the carve between them.
    uint64_t cursor = base;
    for (uint64_t i = 0; i < n; ++i) {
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

bool addRegionsFromMap(Handoff* handoff, const MemoryMapView& view) {
    for (uint64_t i = 0; i < view.count; ++i) {
        const efi::MemoryDescriptor& d = descriptorAt(view, i);
        if (d.number_of_pages == 0)
            continue;
        Range r = descriptorRange(d);
        if (!addRegion(handoff, r.base, r.len, kindOfEfiType(d.type)))
            return false;
    }
    return true;
}

void clearRegions(Handoff* handoff) {
    for (uint32_t i = 0; i < handoff->region_count; ++i)
        handoff->regions[i] = UNUSED_REGION;
    handoff->region_count = 0;
}

// Compacts in place. kept never exceeds i, so a write cannot hit a slot that is still to be read.
// Only list neighbours are compared, so touching regions further apart in the table stay separate.
void mergeRegions(Handoff* handoff) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < handoff->region_count; ++i) {
        const loader_abi::MemoryRegion& r = handoff->regions[i];
        if (kept > 0) {
            loader_abi::MemoryRegion& last = handoff->regions[kept - 1];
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
            // Half-open overlap test: ranges that merely touch do not count.
            if (r.kind == MemoryKind::usable && own.base < r.base + r.len &&
                r.base < own.base + own.len)
                return false;
        }
    }
    return true;
}

void reset() { carve_count = 0; }

} // namespace memmap
