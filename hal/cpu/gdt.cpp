/*
 * Builds a processor's descriptor table inside its own per-CPU block, loads it and reads GDTR back
 * for checking. buildFor must run before loadFor, which passes on the GDTR image that buildFor
 * filled. verifyLoaded and snapshot find the block through GS, so they need the GS base set first.
 */
#include "hal/cpu/gdt.hpp"

#include "hal/cpu/x86_tables.hpp"
#include "hal/entry/entry.hpp"

namespace gdt {

namespace {

constexpr uint32_t IDX_KCODE = SEL_KCODE / 8;
constexpr uint32_t IDX_KDATA = SEL_KDATA / 8;
constexpr uint32_t IDX_UDATA = SEL_UDATA / 8;
constexpr uint32_t IDX_UCODE = SEL_UCODE / 8;
constexpr uint32_t IDX_TSS = SEL_TSS / 8;
static_assert(IDX_TSS + 2 == ENTRIES, "the TSS descriptor takes the last two entries");

struct Loaded {
    uint16_t limit;
    uint64_t base;
};

Loaded loadedGdtr() {
    uint8_t image[cpuvars::TABLE_IMAGE_SIZE] = {};
    x86::sgdt(image);
    Loaded r{static_cast<uint16_t>(image[0] | image[1] << 8), 0};
    // Goes from the top byte down, so image[9] ends in bits 56-63 and image[2] in bits 0-7.
    for (int i = 7; i >= 0; --i)
        r.base = r.base << 8 | image[2 + i];
    return r;
}

} // namespace

void fillTssDescriptor(uint64_t* words, uint64_t base) {
    TssDescriptor d = tssDescriptor(base, tss::LIMIT);
    words[0] = d.lo;
    words[1] = d.hi;
}

void fillTableBytes(uint8_t* buf, uint16_t limit, uint64_t base) {
    buf[0] = static_cast<uint8_t>(limit);
    buf[1] = static_cast<uint8_t>(limit >> 8);
    for (int i = 0; i < 8; ++i)
        buf[2 + i] = static_cast<uint8_t>(base >> (8 * i));
}

void buildFor(CpuVars& c) {
    c.gdt[0] = DESC_NULL;
    c.gdt[IDX_KCODE] = DESC_KCODE;
    c.gdt[IDX_KDATA] = DESC_KDATA;
    c.gdt[IDX_UDATA] = DESC_UDATA;
    c.gdt[IDX_UCODE] = DESC_UCODE;
    // This writes the descriptor as available. Loading the task register marks it busy, and a busy
    // descriptor cannot be loaded again without being rewritten.
    fillTssDescriptor(&c.gdt[IDX_TSS], reinterpret_cast<uint64_t>(&c.tss));
    fillTableBytes(c.gdtr, LIMIT, reinterpret_cast<uint64_t>(&c.gdt[0]));
}

void loadFor(CpuVars& c) { cpuLoadSegments(c.gdtr, SEL_TSS); }

bool verifyLoaded() {
    return loadedGdtr().base == reinterpret_cast<uint64_t>(&cpuvars::current().gdt[0]);
}

Snapshot snapshot() {
    const CpuVars& c = cpuvars::current();
    Loaded l = loadedGdtr();
    return {c.gdt[IDX_UCODE], c.gdt[IDX_UDATA], c.gdt[IDX_KCODE], l.base, l.limit};
}

} // namespace gdt
