// Arbitrary bytes as a loader record: the kernel must either refuse them (an
// error only for too many regions) or produce boot facts whose lists stay
// inside the record and its own arrays.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "boot/handoff/handoff.hpp"
#include "boot/handoff/loader_abi.hpp"

namespace {

// Reads every byte of a text so ASan sees an out-of-bounds view.
uint64_t touch(Text t) {
    uint64_t sum = 0;
    for (uint64_t i = 0; i < t.len; ++i)
        sum += static_cast<uint8_t>(t[i]);
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static loader_abi::Handoff record;
    if (size == 0)
        return 0;
    // The first byte picks how the rest is laid over a freshly made record:
    // with its low bit set, from the record's first byte, header included;
    // otherwise after the 16-byte header (magic, version, size), so most inputs
    // pass the header checks and exercise the counts, kinds and texts.
    const size_t offset = (data[0] & 1) ? 0 : offsetof(loader_abi::Handoff, hhdm_offset);
    ++data;
    --size;
    loader_abi::initDefault(&record);
    const size_t room = sizeof(record) - offset;
    memcpy(reinterpret_cast<uint8_t*>(&record) + offset, data, size < room ? size : room);

    const auto collected = handoff::collectFromLoader(reinterpret_cast<uint64_t>(&record));
    if (!collected.ok()) {
        // Only a record that lists too many regions is refused with an error.
        if (collected.error() != Error::MemmapOverflow ||
            record.region_count <= loader_abi::KERNEL_MAX_REGIONS)
            __builtin_trap();
        return 0;
    }
    const auto& facts = collected.value();
    if (!facts)
        return 0;

    if (facts->memmap.size() > handoff::MAX_MEMMAP ||
        facts->modules.size() > loader_abi::MAX_MODULES ||
        facts->cpus.size() > loader_abi::MAX_CPUS)
        __builtin_trap();

    uint64_t sum = facts->hhdm_offset + facts->rsdp + facts->smbios + facts->bsp_lapic_id;
    for (uint8_t k = 0; k <= 8; ++k)
        sum += facts->pagesOf(static_cast<bootfacts::MemoryKind>(k));
    for (const auto& r : facts->memmap) {
        if (static_cast<uint8_t>(r.kind) > 8 || r.end() < r.base)
            __builtin_trap();
        sum += r.end();
    }
    for (const auto& m : facts->modules) {
        if (m.name.len > loader_abi::NAME_LEN || m.path.len > loader_abi::PATH_LEN)
            __builtin_trap();
        sum += touch(m.name) + touch(m.path) + m.addr + m.size;
    }
    for (const auto& c : facts->cpus)
        sum += c.lapic_id + c.is_bsp;
    if (facts->framebuffer)
        sum += facts->framebuffer->width + facts->framebuffer->isTenBit();
    sum += touch(facts->bootloader_name) + touch(facts->bootloader_version);
    volatile uint64_t sink = sum;
    (void)sink;
    return 0;
}
