// Shared objects with chosen dynamic symbols and relocations, for the
// linker's tests, benchmark and fuzzer. Built on elf_builder::buildShared:
// the symbol names ride in the string table as needed-library names (the
// linker never looks at DT_NEEDED), file offsets equal addresses, and
// zero-filled data pages follow the file's bytes in memory.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/elf_builder.hpp"

namespace objects {

constexpr uint64_t PAGE = 4096;

struct Symbol {
    std::string name;
    uint64_t value = 0; // relative to the object's base
    bool defined = true;
};

struct Reloc {
    uint64_t offset; // relative to the object's base
    uint32_t type;
    uint32_t sym = 0; // index into the symbols; 0 is the null symbol
    int64_t addend = 0;
};

struct Contents {
    std::vector<Symbol> symbols = {}; // become symbols 1, 2, ...
    std::vector<Reloc> relas = {};
    std::vector<Reloc> jmprels = {};
    std::vector<std::pair<int64_t, uint64_t>> extra = {}; // dynamic entries after the built ones
};

struct Built {
    std::vector<uint8_t> bytes;
    uint64_t data = 0; // first data page: the file's size rounded up to a page
    uint64_t strtab = 0;
    uint64_t symtab = 0;
    std::vector<uint64_t> name_off; // string offset of each symbol's name
    uint64_t symAt(size_t i) const { return symtab + 24 * (i + 1); } // symbols[i]
};

inline Built build(const Contents& contents, uint64_t data_pages = 1) {
    elf_builder::Shared s;
    for (const Symbol& sym : contents.symbols)
        s.needed.push_back(sym.name);
    s.symbols = contents.symbols.size() + 1;
    s.relas = contents.relas.size();
    s.jmprels = contents.jmprels.size();
    s.extra = contents.extra;
    elf_builder::SharedFile so = elf_builder::buildShared(s);
    Built out;
    out.bytes = std::move(so.bytes);
    std::vector<uint8_t>& f = out.bytes;
    out.data = (f.size() + PAGE - 1) / PAGE * PAGE;
    out.strtab = so.strtab;
    out.symtab = so.symtab;
    out.name_off = so.needed_off;
    elf_builder::put(f, so.phdr(0) + 40, out.data + data_pages * PAGE, 8); // p_memsz
    elf_builder::put(f, so.symtab, 0, 4); // the null symbol has no name
    for (size_t i = 0; i < contents.symbols.size(); ++i) {
        const uint64_t at = out.symAt(i);
        elf_builder::put(f, at, so.needed_off[i], 4);
        elf_builder::put(f, at + 4, 0x12, 1); // global function; not looked at
        elf_builder::put(f, at + 6, contents.symbols[i].defined ? 1 : 0, 2);
        elf_builder::put(f, at + 8, contents.symbols[i].defined ? contents.symbols[i].value : 0, 8);
    }
    auto putRelocs = [&](uint64_t table, const std::vector<Reloc>& relocs) {
        for (size_t i = 0; i < relocs.size(); ++i) {
            const Reloc& r = relocs[i];
            elf_builder::put(f, table + 24 * i, r.offset, 8);
            elf_builder::put(f, table + 24 * i + 8, (uint64_t{r.sym} << 32) | r.type, 8);
            elf_builder::put(f, table + 24 * i + 16, static_cast<uint64_t>(r.addend), 8);
        }
    };
    putRelocs(so.rela, contents.relas);
    putRelocs(so.jmprel, contents.jmprels);
    return out;
}

// `c` with its relocations aimed at consecutive 8-byte slots of the first
// data page after the file, relas first, then jmprels (the file's size does
// not depend on where they point).
inline Contents withSlots(Contents c) {
    const uint64_t data = build(c).data;
    uint64_t slot = 0;
    for (auto* table : {&c.relas, &c.jmprels})
        for (Reloc& r : *table)
            r.offset = data + 8 * slot++;
    return c;
}

} // namespace objects
