// Whole programs and libraries for the program loader's tests, laid out as a
// linker would: a read-only first segment holding the headers and the dynamic
// tables, a code segment and a writable data segment, each starting on its own
// page, with file offsets equal to the addresses (less the link base). The
// code and data bytes follow a pattern that depends on the object's seed, so
// an object written over another shows.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/elf_builder.hpp"

namespace dso {

using elf_builder::put;

constexpr uint16_t ET_EXEC = 2;
constexpr uint16_t ET_DYN = 3;
constexpr uint32_t PF_X = 1, PF_W = 2, PF_R = 4;
constexpr uint64_t PAGE = 4096;
// Bytes of file data in the code and data segments.
constexpr uint64_t CODE_BYTES = 0x100;
constexpr uint64_t DATA_BYTES = 0x100;
// Relocation targets: zero-filled words in the data segment's first page.
constexpr uint64_t SLOTS_AT = 0x800;

struct Symbol {
    std::string name;
    uint64_t value = 0; // from the link base
    bool defined = true;
};

struct Reloc {
    uint64_t offset; // from the link base
    uint32_t type;
    uint32_t sym = 0; // 1 is the first of Spec::symbols; 0 the null symbol
    int64_t addend = 0;
};

struct Spec {
    uint16_t type = ET_DYN;
    uint64_t link_base = 0; // added to every address in the file (an ET_EXEC's)
    uint64_t entry = 0;     // from the link base; 0: the first code byte
    bool dynamic = true;    // a PT_DYNAMIC segment
    std::vector<std::string> needed;
    std::vector<Symbol> symbols;
    std::vector<Reloc> relas;
    std::vector<Reloc> jmprels;
    uint64_t data_memsz = 2 * PAGE;
    uint8_t seed = 0;
    // Bytes per symbol record, as DT_SYMENT and the section's sh_entsize
    // declare them and as the records are laid out (24, the only size
    // there is, unless a test says otherwise).
    uint64_t sym_entry = 24;
};

// Where build() put things, from the link base.
struct Built {
    std::vector<uint8_t> bytes;
    uint64_t code = 0;
    uint64_t data = 0;
    uint64_t entry = 0;
    uint64_t end = 0; // one past the last byte of memory, page-rounded

    uint64_t slot(uint64_t k) const { return data + SLOTS_AT + 8 * k; }
    Text text() const { return Text(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }
};

inline uint64_t pageUp(uint64_t v) { return (v + PAGE - 1) & ~(PAGE - 1); }

inline uint8_t codeByte(uint8_t seed, uint64_t i) {
    return elf_builder::patternByte(2 * seed + 0, i);
}
inline uint8_t dataByte(uint8_t seed, uint64_t i) {
    return elf_builder::patternByte(2 * seed + 1, i);
}

inline Built build(const Spec& s) {
    Built out;
    const uint64_t lb = s.link_base;
    const uint64_t phnum = s.dynamic ? 4 : 3;

    std::string strings(1, '\0');
    std::vector<uint64_t> needed_off, symbol_off;
    for (const std::string& n : s.needed) {
        needed_off.push_back(strings.size());
        strings += n + '\0';
    }
    for (const Symbol& sym : s.symbols) {
        symbol_off.push_back(strings.size());
        strings += sym.name + '\0';
    }
    std::vector<std::pair<int64_t, uint64_t>> dyn;
    for (uint64_t off : needed_off)
        dyn.push_back({1, off}); // DT_NEEDED
    const uint64_t strtab = 64 + 56 * phnum;
    const uint64_t symtab = elf_builder::align8(strtab + strings.size());
    const uint64_t nsyms = s.symbols.size() + 1;
    const uint64_t rela = symtab + s.sym_entry * nsyms;
    const uint64_t jmprel = rela + 24 * s.relas.size();
    const uint64_t dynamic = jmprel + 24 * s.jmprels.size();
    dyn.push_back({5, lb + strtab});     // DT_STRTAB
    dyn.push_back({10, strings.size()}); // DT_STRSZ
    dyn.push_back({6, lb + symtab});     // DT_SYMTAB
    dyn.push_back({11, s.sym_entry});    // DT_SYMENT
    if (!s.relas.empty()) {
        dyn.push_back({7, lb + rela});           // DT_RELA
        dyn.push_back({8, 24 * s.relas.size()}); // DT_RELASZ
        dyn.push_back({9, 24});                  // DT_RELAENT
    }
    if (!s.jmprels.empty()) {
        dyn.push_back({23, lb + jmprel});          // DT_JMPREL
        dyn.push_back({2, 24 * s.jmprels.size()}); // DT_PLTRELSZ
        dyn.push_back({20, 7});                    // DT_PLTREL: RELA
    }
    dyn.push_back({0, 0}); // DT_NULL
    const uint64_t shdrs = dynamic + 16 * dyn.size();
    const uint64_t headers_end = shdrs + 2 * 64;

    out.code = pageUp(headers_end);
    out.data = out.code + PAGE;
    out.entry = s.entry != 0 ? s.entry : out.code;
    out.end = pageUp(out.data + s.data_memsz);
    std::vector<uint8_t>& f = out.bytes;
    f.assign(out.data + DATA_BYTES, 0);

    elf_builder::putFileHeader(f, s.type, lb + out.entry, static_cast<uint16_t>(phnum));
    put(f, 40, shdrs, 8);
    put(f, 58, 64, 2);
    put(f, 60, 2, 2);

    struct Ph {
        uint32_t type, flags;
        uint64_t at, filesz, memsz;
    };
    std::vector<Ph> phs = {{elf_builder::PT_LOAD, PF_R, 0, headers_end, headers_end},
                           {elf_builder::PT_LOAD, PF_R | PF_X, out.code, CODE_BYTES, CODE_BYTES},
                           {elf_builder::PT_LOAD, PF_R | PF_W, out.data, DATA_BYTES, s.data_memsz}};
    if (s.dynamic)
        phs.push_back(
            {elf_builder::PT_DYNAMIC, PF_R | PF_W, dynamic, 16 * dyn.size(), 16 * dyn.size()});
    for (size_t i = 0; i < phs.size(); ++i) {
        const uint64_t ph = 64 + 56 * i;
        put(f, ph + 0, phs[i].type, 4);
        put(f, ph + 4, phs[i].flags, 4);
        put(f, ph + 8, phs[i].at, 8);
        put(f, ph + 16, lb + phs[i].at, 8);
        put(f, ph + 24, lb + phs[i].at, 8);
        put(f, ph + 32, phs[i].filesz, 8);
        put(f, ph + 40, phs[i].memsz, 8);
        put(f, ph + 48, PAGE, 8);
    }

    std::memcpy(&f[strtab], strings.data(), strings.size());
    for (size_t i = 0; i < s.symbols.size(); ++i) {
        const uint64_t at = symtab + s.sym_entry * (i + 1);
        const Symbol& sym = s.symbols[i];
        put(f, at, symbol_off[i], 4);
        put(f, at + 4, 0x12, 1); // global function
        put(f, at + 6, sym.defined ? 1 : 0, 2);
        put(f, at + 8, sym.defined ? lb + sym.value : 0, 8);
    }
    auto putRelocs = [&](uint64_t table, const std::vector<Reloc>& relocs) {
        for (size_t i = 0; i < relocs.size(); ++i) {
            const Reloc& r = relocs[i];
            put(f, table + 24 * i, lb + r.offset, 8);
            put(f, table + 24 * i + 8, (uint64_t{r.sym} << 32) | r.type, 8);
            put(f, table + 24 * i + 16, static_cast<uint64_t>(r.addend), 8);
        }
    };
    putRelocs(rela, s.relas);
    putRelocs(jmprel, s.jmprels);
    for (size_t i = 0; i < dyn.size(); ++i) {
        put(f, dynamic + 16 * i, static_cast<uint64_t>(dyn[i].first), 8);
        put(f, dynamic + 16 * i + 8, dyn[i].second, 8);
    }
    const uint64_t sh = shdrs + 64; // after the null section
    put(f, sh + 4, 11, 4);          // SHT_DYNSYM
    put(f, sh + 16, lb + symtab, 8);
    put(f, sh + 24, symtab, 8);
    put(f, sh + 32, s.sym_entry * nsyms, 8);
    put(f, sh + 56, s.sym_entry, 8);

    for (uint64_t i = 0; i < CODE_BYTES; ++i)
        f[out.code + i] = codeByte(s.seed, i);
    for (uint64_t i = 0; i < DATA_BYTES; ++i)
        f[out.data + i] = dataByte(s.seed, i);
    return out;
}

} // namespace dso
