// The global descriptor table: one per processor, identical except for the
// TSS base. Order user data before user code, as SYSRET requires.
#pragma once

#include <stdint.h>

#include "hal/cpu/cpuvars.hpp"
#include "hal/entry/cpu_offsets.h"

namespace gdt {

constexpr uint16_t SEL_KCODE = GDT_SEL_KCODE;
constexpr uint16_t SEL_KDATA = GDT_SEL_KDATA;
constexpr uint16_t SEL_UDATA = GDT_SEL_UDATA;
constexpr uint16_t SEL_UCODE = GDT_SEL_UCODE;
constexpr uint16_t SEL_TSS = GDT_SEL_TSS;
constexpr uint16_t RPL3 = 3;
constexpr uint16_t SEL_UDATA_R3 = SEL_UDATA | RPL3; // 0x1B
constexpr uint16_t SEL_UCODE_R3 = SEL_UCODE | RPL3; // 0x23
// STAR selector bases (SDM 3A 5.8.8): SYSCALL loads CS = base, SS = base + 8;
// SYSRET loads CS = base + 16, SS = base + 8, both with RPL 3.
constexpr uint16_t SYSCALL_BASE = SEL_KCODE;
constexpr uint16_t SYSRET_BASE = SEL_KDATA;
static_assert(SYSRET_BASE + 8 == SEL_UDATA && SYSRET_BASE + 16 == SEL_UCODE);

constexpr uint32_t ENTRIES = cpuvars::GDT_ENTRIES;
constexpr uint16_t LIMIT = ENTRIES * 8 - 1; // 0x37

// Segment descriptor (SDM 3A 3.4.5): limit 15:0 in bits 0-15, base 23:0 in
// bits 16-39, access byte (type, S, DPL, P) in bits 40-47, limit 19:16 in
// bits 48-51, flags (AVL, L, D/B, G) in bits 52-55, base 31:24 in bits 56-63.
constexpr uint8_t ACC_PRESENT = 0x80;
constexpr uint8_t ACC_DPL3 = 0x60;
constexpr uint8_t ACC_CODE_DATA = 0x10;        // S = 1: code or data, not system
constexpr uint8_t ACC_TYPE_CODE_XR = 0x0A;     // execute/read
constexpr uint8_t ACC_TYPE_DATA_RW = 0x02;     // read/write
constexpr uint8_t ACC_TYPE_TSS64_AVAIL = 0x09; // system type 9 (SDM 3A 7.2.3)
constexpr uint8_t FLAG_GRANULARITY_4K = 0x8;
constexpr uint8_t FLAG_DEFAULT_32 = 0x4; // D/B
constexpr uint8_t FLAG_LONG = 0x2;       // L: 64-bit code segment

constexpr uint64_t segmentDescriptor(uint32_t base, uint32_t limit, uint8_t access, uint8_t flags) {
    return (limit & 0xFFFFull) | (static_cast<uint64_t>(base) & 0xFFFFFF) << 16 |
           static_cast<uint64_t>(access) << 40 | (static_cast<uint64_t>(limit >> 16) & 0xF) << 48 |
           static_cast<uint64_t>(flags & 0xF) << 52 | static_cast<uint64_t>(base >> 24) << 56;
}

// Flat segments: base 0, limit 0xFFFFF pages. In 64-bit mode base and limit
// are ignored for CS/DS/ES/SS; the values match what SYSRET loads.
constexpr uint64_t flat(uint8_t access, uint8_t flags) {
    return segmentDescriptor(0, 0xFFFFF, access, flags);
}
constexpr uint64_t DESC_NULL = 0;
constexpr uint64_t DESC_KCODE =
    flat(ACC_PRESENT | ACC_CODE_DATA | ACC_TYPE_CODE_XR, FLAG_GRANULARITY_4K | FLAG_LONG);
constexpr uint64_t DESC_KDATA =
    flat(ACC_PRESENT | ACC_CODE_DATA | ACC_TYPE_DATA_RW, FLAG_GRANULARITY_4K | FLAG_DEFAULT_32);
constexpr uint64_t DESC_UDATA = flat(ACC_PRESENT | ACC_DPL3 | ACC_CODE_DATA | ACC_TYPE_DATA_RW,
                                     FLAG_GRANULARITY_4K | FLAG_DEFAULT_32);
constexpr uint64_t DESC_UCODE = flat(ACC_PRESENT | ACC_DPL3 | ACC_CODE_DATA | ACC_TYPE_CODE_XR,
                                     FLAG_GRANULARITY_4K | FLAG_LONG);
static_assert(DESC_KCODE == 0x00AF9A000000FFFFull);
static_assert(DESC_KDATA == 0x00CF92000000FFFFull);
static_assert(DESC_UDATA == 0x00CFF2000000FFFFull);
static_assert(DESC_UCODE == 0x00AFFA000000FFFFull);

// The 16-byte TSS descriptor of long mode (SDM 3A 7.2.3): the low word is a
// segment descriptor with byte-granular limit and access 0x89 (present, DPL 0,
// available 64-bit TSS), the high word holds base bits 32-63.
struct TssDescriptor {
    uint64_t lo, hi;
};
constexpr TssDescriptor tssDescriptor(uint64_t base, uint32_t limit) {
    return {segmentDescriptor(static_cast<uint32_t>(base), limit,
                              ACC_PRESENT | ACC_TYPE_TSS64_AVAIL, 0),
            base >> 32};
}

// Writes the two GDT words of the descriptor for the TSS at `base`, limit 0x67.
void fillTssDescriptor(uint64_t* words, uint64_t base);

// A GDTR/IDTR image: limit then base, little-endian. Also used for the IDTR.
void fillTableBytes(uint8_t* buf, uint16_t limit, uint64_t base);

// Fills c's seven GDT words and its GDTR image.
void buildFor(CpuVars& c);
// Loads c's GDT, the segment registers and the task register.
void loadFor(CpuVars& c);
// True when the loaded GDTR base is the running processor's own table.
bool verifyLoaded();

struct Snapshot {
    uint64_t ucode; // entry 4
    uint64_t udata; // entry 3
    uint64_t kcode; // entry 1
    uint64_t base;  // GDTR base as loaded
    uint16_t limit; // GDTR limit as loaded
};
Snapshot snapshot();

} // namespace gdt
