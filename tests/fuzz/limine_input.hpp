// How fuzz_limine_collect reads its input: a description of the Limine
// boot manager's responses. The fuzzer reads it; corpus_seeds
// writes real boots in it, as starting inputs.
//
// Read in order; an exhausted input reads as zeros, which describes a granted
// base revision with an empty memory map:
//   flags          byte (FLAG_...)
//   more flags     byte (MORE_...)
//   hhdm offset    u64
//   memory map     list; each entry: base u64, length u64, type byte
//   modules        (FLAG_MODULES) list; each file: address u64, size u64,
//                  path text, string text
//   MP             (FLAG_MP) bsp_lapic_id u32, list; each processor: lapic_id u32
//   framebuffers   (FLAG_FRAMEBUFFERS) list; each: address u64, width u64,
//                  height u64, pitch u64, bpp u16, memory model byte, six mask
//                  bytes (red, green, blue: size, shift)
//   RSDP address u64; SMBIOS entry_32 u64, entry_64 u64; executable physical
//   and virtual base u64; bootloader name text, version text
// A list starts with its count (a byte below COUNT_U16, or the marker and the
// wider number) and a byte of pointer faults (FAULT_...); with FAULT_ENTRY the
// next byte, modulo the count, is the index of the absent entry pointer. A
// text is a length byte and that many bytes, stored with a NUL after them;
// TEXT_ABSENT is an absent pointer. Numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz_input.hpp"

namespace limine_input {

// Responses present (the first three are present unless their bit is set).
constexpr uint8_t FLAG_REVISION_REFUSED = 0x01;
constexpr uint8_t FLAG_NO_HHDM = 0x02;
constexpr uint8_t FLAG_NO_MEMMAP = 0x04;
constexpr uint8_t FLAG_MODULES = 0x08;
constexpr uint8_t FLAG_MP = 0x10;
constexpr uint8_t FLAG_FRAMEBUFFERS = 0x20;
constexpr uint8_t FLAG_RSDP = 0x40;
constexpr uint8_t FLAG_SMBIOS = 0x80;
constexpr uint8_t MORE_EXECUTABLE_ADDRESS = 0x01;
constexpr uint8_t MORE_BOOTLOADER_INFO = 0x02;

constexpr uint8_t COUNT_U16 = 0xFE;
constexpr uint8_t COUNT_U64 = 0xFF;
constexpr uint8_t FAULT_LIST = 0x01;  // the list pointer is absent
constexpr uint8_t FAULT_ENTRY = 0x02; // one entry pointer is absent
constexpr uint8_t TEXT_ABSENT = 0xFF;

struct Reader : fuzz_input::Reader {
    uint64_t count() {
        const uint8_t b = byte();
        return b == COUNT_U16 ? number(2) : b == COUNT_U64 ? u64() : b;
    }
};

struct Writer {
    std::vector<uint8_t> bytes;

    void byte(uint8_t b) { bytes.push_back(b); }
    void number(uint64_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void u64(uint64_t v) { number(v, 8); }
    // A list's count and its pointer faults (none).
    void list(uint64_t count) {
        if (count < COUNT_U16) {
            byte(static_cast<uint8_t>(count));
        } else {
            byte(COUNT_U64);
            u64(count);
        }
        byte(0);
    }
    void text(const char* s) {
        if (s == nullptr) {
            byte(TEXT_ABSENT);
            return;
        }
        const size_t n = strnlen(s, TEXT_ABSENT - 1);
        byte(static_cast<uint8_t>(n));
        bytes.insert(bytes.end(), s, s + n);
    }
};

} // namespace limine_input
