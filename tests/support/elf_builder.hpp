// Small ELF64 files made in the tests: a header, the program headers right
// after it, then each segment's file bytes in a recognisable pattern. And a
// small shared object with a dynamic section (buildShared).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace elf_builder {

constexpr uint32_t PT_LOAD = 1;
constexpr uint32_t PT_DYNAMIC = 2;
constexpr uint32_t PT_NOTE = 4;
constexpr uint32_t PT_GNU_STACK = 0x6474e551;
constexpr uint32_t PT_GNU_RELRO = 0x6474e552;

struct Segment {
    uint32_t type = PT_LOAD;
    uint64_t vaddr = 0;
    uint64_t filesz = 0;
    uint64_t memsz = 0;
    uint32_t flags = 5; // PF_R | PF_X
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
// The ELF file header: identification, type, machine, entry and a program
// header table right after the header. Section headers are the caller's.
inline void putFileHeader(std::vector<uint8_t>& f, uint16_t type, uint64_t entry, uint16_t phnum,
                          uint8_t elf_class = 2, uint16_t machine = 62, uint16_t phentsize = 56) {
    f[0] = 0x7F;
    f[1] = 'E';
    f[2] = 'L';
    f[3] = 'F';
    f[4] = elf_class;
    f[5] = 1; // little-endian
    f[6] = 1; // version
    put(f, 16, type, 2);
    put(f, 18, machine, 2);
    put(f, 20, 1, 4);
    put(f, 24, entry, 8);
    put(f, 32, 64, 8);
    put(f, 52, 64, 2);
    put(f, 54, phentsize, 2);
    put(f, 56, phnum, 2);
}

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
    putFileHeader(f, layout.type, layout.entry, static_cast<uint16_t>(layout.segments.size()),
                  layout.elf_class, layout.machine, layout.phentsize);
    for (size_t s = 0; s < layout.segments.size(); ++s) {
        const Segment& seg = layout.segments[s];
        uint64_t ph = 64 + uint64_t(layout.phentsize) * s;
        uint64_t off = segmentOffset(layout, s);
        put(f, ph + 0, seg.type, 4);
        put(f, ph + 4, seg.flags, 4);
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

// A shared object laid out so that file offset and virtual address agree:
// one PT_LOAD from address 0 over the whole file, then a PT_DYNAMIC. The
// string table, the dynamic symbols, the RELA and JMPREL tables, the dynamic
// table and the section headers follow the program headers in that order.
struct Shared {
    uint16_t type = 3; // ET_DYN
    std::vector<std::string> needed;
    std::string soname;   // empty: no DT_SONAME
    uint64_t symbols = 3; // 0: no DT_SYMTAB
    uint64_t relas = 2;
    uint64_t jmprels = 1;
    bool section_headers = true;
    // Entries added after the built ones, before DT_NULL.
    std::vector<std::pair<int64_t, uint64_t>> extra;
};

// Where buildShared put things (file offsets, equal to the image's addresses).
struct SharedFile {
    std::vector<uint8_t> bytes;
    uint64_t strtab = 0, strsz = 0, symtab = 0, rela = 0, jmprel = 0;
    uint64_t dynamic = 0, dynamic_size = 0, shdrs = 0;
    uint64_t soname_off = 0;
    std::vector<uint64_t> needed_off; // string offsets of the needed names
    uint64_t phdr(int i) const { return 64 + 56 * uint64_t(i); } // 0 load, 1 dynamic
};

inline uint64_t align8(uint64_t v) { return (v + 7) & ~uint64_t(7); }

inline SharedFile buildShared(const Shared& s) {
    SharedFile out;
    std::string strings(1, '\0');
    for (const std::string& name : s.needed) {
        out.needed_off.push_back(strings.size());
        strings += name + '\0';
    }
    if (!s.soname.empty()) {
        out.soname_off = strings.size();
        strings += s.soname + '\0';
    }
    std::vector<std::pair<int64_t, uint64_t>> dyn;
    for (uint64_t off : out.needed_off)
        dyn.push_back({1, off}); // DT_NEEDED
    out.strtab = 64 + 2 * 56;
    out.strsz = strings.size();
    out.symtab = align8(out.strtab + out.strsz);
    out.rela = out.symtab + 24 * s.symbols;
    out.jmprel = out.rela + 24 * s.relas;
    out.dynamic = out.jmprel + 24 * s.jmprels;
    dyn.push_back({5, out.strtab}); // DT_STRTAB
    dyn.push_back({10, out.strsz}); // DT_STRSZ
    if (s.symbols > 0)
        dyn.push_back({6, out.symtab}); // DT_SYMTAB
    if (s.relas > 0) {
        dyn.push_back({7, out.rela});     // DT_RELA
        dyn.push_back({8, 24 * s.relas}); // DT_RELASZ
        dyn.push_back({9, 24});           // DT_RELAENT
    }
    if (s.jmprels > 0) {
        dyn.push_back({23, out.jmprel});    // DT_JMPREL
        dyn.push_back({2, 24 * s.jmprels}); // DT_PLTRELSZ
    }
    if (!s.soname.empty())
        dyn.push_back({14, out.soname_off}); // DT_SONAME
    dyn.insert(dyn.end(), s.extra.begin(), s.extra.end());
    dyn.push_back({0, 0}); // DT_NULL
    out.dynamic_size = 16 * dyn.size();
    out.shdrs = out.dynamic + out.dynamic_size;
    uint64_t end = out.shdrs + (s.section_headers ? 2 * 64 : 0);

    std::vector<uint8_t>& f = out.bytes;
    f.assign(end, 0);
    putFileHeader(f, s.type, 0x100, 2);
    if (s.section_headers) {
        put(f, 40, out.shdrs, 8);
        put(f, 58, 64, 2);
        put(f, 60, 2, 2);
        uint64_t sh = out.shdrs + 64; // after the null section
        put(f, sh + 4, 11, 4);        // SHT_DYNSYM
        put(f, sh + 16, out.symtab, 8);
        put(f, sh + 24, out.symtab, 8);
        put(f, sh + 32, 24 * s.symbols, 8);
        put(f, sh + 56, 24, 8);
    }
    put(f, out.phdr(0) + 0, PT_LOAD, 4);
    put(f, out.phdr(0) + 4, 6, 4); // PF_R | PF_W: data only, never run
    put(f, out.phdr(0) + 32, end, 8);
    put(f, out.phdr(0) + 40, end, 8);
    put(f, out.phdr(1) + 0, PT_DYNAMIC, 4);
    put(f, out.phdr(1) + 4, 6, 4);
    put(f, out.phdr(1) + 8, out.dynamic, 8);
    put(f, out.phdr(1) + 16, out.dynamic, 8);
    put(f, out.phdr(1) + 32, out.dynamic_size, 8);
    put(f, out.phdr(1) + 40, out.dynamic_size, 8);
    std::memcpy(&f[out.strtab], strings.data(), strings.size());
    for (uint64_t i = 0; i < s.symbols; ++i)
        put(f, out.symtab + 24 * i, i, 4); // name_off: recognisable, not checked
    for (size_t i = 0; i < dyn.size(); ++i) {
        put(f, out.dynamic + 16 * i, uint64_t(dyn[i].first), 8);
        put(f, out.dynamic + 16 * i + 8, dyn[i].second, 8);
    }
    return out;
}

} // namespace elf_builder
