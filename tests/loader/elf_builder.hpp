// Small ELF64 files made in the tests: a header, the program headers right
// after it, then each segment's file bytes in a recognisable pattern.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace elf_builder {

constexpr uint32_t PT_LOAD = 1;
constexpr uint32_t PT_NOTE = 4;
constexpr uint32_t PT_GNU_STACK = 0x6474e551;
constexpr uint32_t PT_GNU_RELRO = 0x6474e552;

struct Segment {
    uint32_t type = PT_LOAD;
    uint64_t vaddr = 0;
    uint64_t filesz = 0;
    uint64_t memsz = 0;
};

struct Layout {
    uint8_t elf_class = 2;
    uint16_t type = 2;     // ET_EXEC
    uint16_t machine = 62; // EM_X86_64
    uint16_t phentsize = 56;
    uint64_t entry = 0xffffffff80000000ull;
    std::vector<Segment> segments;
};

inline void put(std::vector<uint8_t>& f, uint64_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        f[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The byte at file offset `i` of segment `s` (never 0, so zero-fill shows).
inline uint8_t patternByte(size_t s, uint64_t i) {
    return static_cast<uint8_t>(0x11 * (s + 1) + i % 13 + 1);
}

// Offset of segment `s`'s file bytes in build(layout).
inline uint64_t segmentOffset(const Layout& layout, size_t s) {
    uint64_t at = 64 + uint64_t(layout.phentsize) * layout.segments.size();
    for (size_t i = 0; i < s; ++i)
        at += layout.segments[i].filesz;
    return at;
}

inline std::vector<uint8_t> build(const Layout& layout) {
    std::vector<uint8_t> f(segmentOffset(layout, layout.segments.size()), 0);
    f[0] = 0x7F;
    f[1] = 'E';
    f[2] = 'L';
    f[3] = 'F';
    f[4] = layout.elf_class;
    f[5] = 1; // little-endian
    f[6] = 1; // version
    put(f, 16, layout.type, 2);
    put(f, 18, layout.machine, 2);
    put(f, 20, 1, 4);
    put(f, 24, layout.entry, 8);
    put(f, 32, 64, 8);
    put(f, 52, 64, 2);
    put(f, 54, layout.phentsize, 2);
    put(f, 56, layout.segments.size(), 2);
    for (size_t s = 0; s < layout.segments.size(); ++s) {
        const Segment& seg = layout.segments[s];
        uint64_t ph = 64 + uint64_t(layout.phentsize) * s;
        uint64_t off = segmentOffset(layout, s);
        put(f, ph + 0, seg.type, 4);
        put(f, ph + 4, 7, 4);
        put(f, ph + 8, off, 8);
        put(f, ph + 16, seg.vaddr, 8);
        put(f, ph + 24, seg.vaddr, 8);
        put(f, ph + 32, seg.filesz, 8);
        put(f, ph + 40, seg.memsz, 8);
        put(f, ph + 48, 4096, 8);
        for (uint64_t i = 0; i < seg.filesz; ++i)
            f[off + i] = patternByte(s, i);
    }
    return f;
}

// A kernel laid out like the system's own, small: code, then data with a
// zero-initialised tail after a gap.
inline Layout smallKernel() {
    Layout layout;
    layout.entry = 0xffffffff80000040ull;
    layout.segments = {{PT_LOAD, 0xffffffff80000000ull, 0x1800, 0x1800},
                       {PT_GNU_STACK, 0, 0, 0},
                       {PT_LOAD, 0xffffffff80002000ull, 0x100, 0x3000}};
    return layout;
}

} // namespace elf_builder
