// vornboot's memory map from a hostile firmware: the size query and the first
// reading (memmap::readFirstMemoryMap) and a second reading into the same
// buffer (memmap::readMemoryMap), served by a GetMemoryMap whose answers come
// from the input (any descriptor size, map size and count, the size reported
// apart from what fits, overlapping ranges, huge page counts), then the
// protocol's map built from it (protocol::buildMemmap) with up to two carves.
// Every run ends in a map or in its stop line (a halt); the map is
// sorted, stays inside its capacity, holds only memory the firmware or a
// carve named, and lets no usable or reclaimable entry reach into a carve.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "boot/limine/limine.hpp"
#include "bootmgr/protocol.hpp"
#include "efi/alloc.hpp"
#include "efi/firmware.hpp"
#include "efi/memmap.hpp"
#include "tests/fakes/fake_hw.hpp"
#include "tests/fuzz/fuzz_input.hpp"

namespace {

constexpr uint64_t PAGE = 4096;
// The largest pool block the fake hands out (room for some 1300 descriptors
// of 48 bytes): larger requests fail.
constexpr uint64_t POOL_LIMIT = 1 << 16;

using Input = fuzz_input::Reader;

// One GetMemoryMap answer.
struct Answer {
    uint64_t descriptor_size;
    uint64_t reported_size; // the map size the firmware claims
    std::vector<uint8_t> bytes;
};

struct Script {
    Answer probe, first, second;
} script;
int memmap_calls = 0;
std::vector<std::vector<uint8_t>> pool; // blocks handed out, freed per input

// A descriptor size: mostly a plausible one, sometimes anything.
uint64_t descriptorSize(Input& in) {
    const uint64_t pick = in.number(1);
    if (pick & 1)
        return in.number(2);
    return 32 + 8 * (pick >> 1 & 7);
}

// A map of `count` descriptors at that stride: small types, ranges whose
// starts and page counts are either near each other (so they overlap and
// touch) or anything at all.
Answer mapAnswer(Input& in, uint64_t descriptor_size) {
    Answer a;
    a.descriptor_size = descriptor_size;
    const uint64_t count = in.number(1) % 24;
    const uint64_t stride = std::max<uint64_t>(descriptor_size, 1);
    // More than the largest buffer could never be delivered whole.
    a.bytes.assign(std::min<uint64_t>(count * stride, POOL_LIMIT + stride), 0);
    for (uint64_t i = 0; i < count && (i + 1) * stride <= a.bytes.size(); ++i) {
        efi::MemoryDescriptor d{};
        const uint64_t kind = in.number(1);
        d.type = uint32_t(kind & 0x80 ? in.number(4) : kind % 16);
        if (kind & 0x40) {
            d.physical_start = in.number(8);
            d.number_of_pages = in.number(8);
        } else {
            d.physical_start = in.number(2) * 0x800;
            d.number_of_pages = in.number(1);
        }
        std::memcpy(a.bytes.data() + i * stride, &d, std::min<uint64_t>(sizeof d, stride));
    }
    // Mostly the truth about the size, sometimes anything.
    a.reported_size = in.number(1) & 1 ? in.number(4) : a.bytes.size();
    return a;
}

EFIAPI efi::Status getMemoryMap(uint64_t* map_size, efi::MemoryDescriptor* map, uint64_t* key,
                                uint64_t* descriptor_size, uint32_t* version) {
    const Answer& a = memmap_calls == 0   ? script.probe
                      : memmap_calls == 1 ? script.first
                                          : script.second;
    ++memmap_calls;
    *key = 7;
    *version = 1;
    *descriptor_size = a.descriptor_size;
    if (map == nullptr || *map_size < a.bytes.size()) {
        *map_size = a.reported_size;
        return efi::BUFFER_TOO_SMALL;
    }
    if (!a.bytes.empty())
        std::memcpy(map, a.bytes.data(), a.bytes.size());
    *map_size = a.reported_size;
    return efi::SUCCESS;
}

EFIAPI efi::Status allocatePool(uint32_t, uint64_t size, void** buffer) {
    if (size > POOL_LIMIT)
        return efi::OUT_OF_RESOURCES;
    // Exactly the size asked for, so a read past its end is seen.
    pool.emplace_back(size);
    *buffer = pool.back().data();
    return efi::SUCCESS;
}

bool pageAligned(uint64_t v) { return v % PAGE == 0; }

struct Range {
    uint64_t base, end;
};

// True when [base, end) lies inside the union of `ranges`.
bool covered(uint64_t base, uint64_t end, std::vector<Range> ranges) {
    std::sort(ranges.begin(), ranges.end(), [](Range a, Range b) { return a.base < b.base; });
    uint64_t at = base;
    for (const Range& r : ranges)
        if (r.base <= at && r.end > at)
            at = r.end;
    return at >= end;
}

void check(const memmap::MemoryMapView& view, const protocol::Carve* carves, uint64_t carve_count,
           const std::vector<limine::MemmapEntry>& out, uint64_t n) {
    if (n == protocol::NOT_FOUND)
        return; // more entries than reserved: its stop line
    if (n > out.size())
        __builtin_trap();
    std::vector<Range> named;
    for (uint64_t i = 0; i < view.count; ++i) {
        const efi::MemoryDescriptor& d = memmap::descriptorAt(view, i);
        if (d.number_of_pages != 0)
            named.push_back({d.physical_start, d.physical_start + d.number_of_pages * PAGE});
    }
    for (uint64_t c = 0; c < carve_count; ++c)
        named.push_back({carves[c].base, carves[c].base + carves[c].len});
    for (uint64_t i = 0; i < n; ++i) {
        const limine::MemmapEntry& e = out[i];
        uint64_t end = 0;
        if (e.length == 0 || __builtin_add_overflow(e.base, e.length, &end))
            __builtin_trap();
        if (i > 0 && out[i - 1].base > e.base)
            __builtin_trap();
        if (!covered(e.base, end, named))
            __builtin_trap();
        if (e.type != limine::MEMMAP_USABLE && e.type != limine::MEMMAP_BOOTLOADER_RECLAIMABLE)
            continue;
        if (!pageAligned(e.base) || !pageAligned(e.length))
            __builtin_trap();
        for (uint64_t c = 0; c < carve_count; ++c)
            if (carves[c].len != 0 && e.base < carves[c].base + carves[c].len &&
                carves[c].base < end)
                __builtin_trap();
    }
}

void run(Input& in) {
    script.probe.descriptor_size = descriptorSize(in);
    script.probe.reported_size = in.number(1) & 1 ? in.number(8) : in.number(2);
    script.first = mapAnswer(in, script.probe.descriptor_size);
    // The second reading may change the stride, as a hostile firmware could.
    script.second =
        mapAnswer(in, in.number(1) & 1 ? descriptorSize(in) : script.probe.descriptor_size);

    // The kernel and its module: page blocks somewhere in the low 64 MiB.
    protocol::Carve carves[2];
    const uint64_t carve_count = in.number(1) % 3;
    for (uint64_t c = 0; c < carve_count; ++c)
        carves[c] = {in.number(2) * PAGE, in.number(1) * PAGE,
                     limine::MEMMAP_EXECUTABLE_AND_MODULES};

    const memmap::FirstReading first = memmap::readFirstMemoryMap();
    auto second = memmap::readMemoryMap(first.map.buffer, first.capacity);
    if (!second)
        return; // the stop line of a failed second reading
    const uint64_t capacity = protocol::memmapCapacity(first.descriptors, carve_count);
    if (capacity > POOL_LIMIT / efi::DESCRIPTOR_FIELDS_READ + 2 * carve_count)
        __builtin_trap(); // sized from a buffer that fitted in POOL_LIMIT
    std::vector<limine::MemmapEntry> out(capacity);
    const uint64_t n = protocol::buildMemmap(*second, carves, carve_count, out.data(), out.size());
    check(*second, carves, carve_count, out, n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static efi::BootServices bs{};
    static efi::SystemTable st{};
    bs.get_memory_map = getMemoryMap;
    bs.allocate_pool = allocatePool;
    st.boot_services = &bs;
    fake::reset();
    alloc::reset();
    firmware::setGlobals(&st, &st);
    memmap_calls = 0;
    pool.clear();
    Input in{data, size};
    try {
        run(in);
    } catch (const fake::Halted&) {
        // A stop: a failed reading, or numbers no firmware may answer with.
    }
    return 0;
}
