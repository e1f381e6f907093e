// The ELF-64 object file format (System V ABI, ELF-64; x86-64 psABI) as every
// program of the tree reads it: the kernel its programs and libraries, the
// loader the kernel image, the host tools what the build made. A reader of
// bytes in memory and nothing more: field offsets, record sizes and the
// format's constants; the file header, program and section headers and the
// records of the dynamic section.
//
// Every read is held against the data and every sum of values from the file
// is checked for overflow, so arbitrary bytes give "not found", never a read
// outside the data; what is handed back that points into the data lies
// inside it. Fields are read at any alignment. It judges nothing: which
// images are acceptable, where they may go and what segment flags mean for
// page tables is for its readers to decide. It uses nothing beyond <optional>,
// <stdint.h> and lib/, so the kernel, the boot programs and the host tools
// all build it.
#pragma once

#include <optional>
#include <stdint.h>

#include "lib/text.hpp"

// The format's multi-byte fields are little-endian and lie at any alignment.
// These are the one way they are read: by this reader, and by the kernel's
// module of the same name (kernel/orik/kelt/elf/elf64.hpp), whose namespace
// they open, for the records of images and of loaded objects. Each reads the
// value at byte `off` of `data`; callers guarantee off + width <= data.len.
// x86-64 is little-endian, so each read is one unaligned load.
namespace elf64 {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

inline uint16_t readU16(Text data, uint64_t off) {
    uint16_t v;
    __builtin_memcpy(&v, data.ptr + off, sizeof v);
    return v;
}

inline uint32_t readU32(Text data, uint64_t off) {
    uint32_t v;
    __builtin_memcpy(&v, data.ptr + off, sizeof v);
    return v;
}

inline uint64_t readU64(Text data, uint64_t off) {
    uint64_t v;
    __builtin_memcpy(&v, data.ptr + off, sizeof v);
    return v;
}

} // namespace elf64

namespace elf {

// File header: offsets of the fields read.
constexpr uint64_t EI_CLASS = 4;
constexpr uint64_t E_TYPE = 16;
constexpr uint64_t E_MACHINE = 18;
constexpr uint64_t E_ENTRY = 24;
constexpr uint64_t E_PHOFF = 32;
constexpr uint64_t E_SHOFF = 40;
constexpr uint64_t E_PHENTSIZE = 54;
constexpr uint64_t E_PHNUM = 56;
constexpr uint64_t E_SHENTSIZE = 58;
constexpr uint64_t E_SHNUM = 60;

// Program header: offsets of the fields read.
constexpr uint64_t P_TYPE = 0;
constexpr uint64_t P_FLAGS = 4;
constexpr uint64_t P_OFFSET = 8;
constexpr uint64_t P_VADDR = 16;
constexpr uint64_t P_FILESZ = 32;
constexpr uint64_t P_MEMSZ = 40;

// Section header: offsets of the fields read.
constexpr uint64_t SH_TYPE = 4;
constexpr uint64_t SH_ADDR = 16;
constexpr uint64_t SH_OFFSET = 24;
constexpr uint64_t SH_SIZE = 32;
constexpr uint64_t SH_ENTSIZE = 56;

// Sizes of the records in the file.
constexpr uint64_t EHDR_SIZE = 64;
constexpr uint64_t PHDR_SIZE = 56;
constexpr uint64_t SHDR_SIZE = 64;
constexpr uint64_t DYN_SIZE = 16;
constexpr uint64_t SYM_SIZE = 24;
constexpr uint64_t RELA_SIZE = 24;

constexpr uint8_t ELFCLASS64 = 2;
constexpr uint16_t ET_EXEC = 2; // fixed-address executable
constexpr uint16_t ET_DYN = 3;  // shared object or position-independent executable
constexpr uint16_t EM_X86_64 = 62;

constexpr uint32_t PT_LOAD = 1;
constexpr uint32_t PT_DYNAMIC = 2;
constexpr uint32_t PT_INTERP = 3;
constexpr uint32_t PF_X = 1;
constexpr uint32_t PF_W = 2;
constexpr uint32_t PF_R = 4;

constexpr uint32_t SHT_DYNSYM = 11;
constexpr uint16_t SHN_UNDEF = 0; // section index of an undefined symbol

// Dynamic tags.
constexpr int64_t DT_NULL = 0; // ends the table
constexpr int64_t DT_NEEDED = 1;
constexpr int64_t DT_PLTRELSZ = 2;
constexpr int64_t DT_STRTAB = 5;
constexpr int64_t DT_SYMTAB = 6;
constexpr int64_t DT_RELA = 7;
constexpr int64_t DT_RELASZ = 8;
constexpr int64_t DT_RELAENT = 9;
constexpr int64_t DT_STRSZ = 10;
constexpr int64_t DT_SYMENT = 11;
constexpr int64_t DT_INIT = 12;
constexpr int64_t DT_SONAME = 14;
constexpr int64_t DT_REL = 17;
constexpr int64_t DT_PLTREL = 20;
constexpr int64_t DT_TEXTREL = 22;
constexpr int64_t DT_JMPREL = 23;
constexpr int64_t DT_INIT_ARRAY = 25;
constexpr int64_t DT_INIT_ARRAYSZ = 27;
constexpr int64_t DT_FLAGS = 30;
constexpr int64_t DT_RELR = 36;
constexpr uint64_t DF_TEXTREL = 4; // a DT_FLAGS bit

struct FileHeader {
    bool magic;        // the data starts with 0x7F 'E' 'L' 'F'
    uint8_t elf_class; // EI_CLASS
    uint16_t type;
    uint16_t machine;
    uint64_t entry;
    uint64_t phoff;
    uint64_t shoff;
    uint16_t phentsize;
    uint16_t phnum;
    uint16_t shentsize;
    uint16_t shnum;
};

struct ProgramHeader {
    uint32_t type;
    uint32_t flags; // PF_X, PF_W, PF_R
    uint64_t offset;
    uint64_t vaddr;
    uint64_t filesz;
    uint64_t memsz;
};

struct SectionHeader {
    uint32_t type;
    uint64_t addr;
    uint64_t offset;
    uint64_t size;
    uint64_t entsize;
};

// One entry of the dynamic table.
struct Dyn {
    int64_t tag;
    uint64_t val;
};

// One symbol of a symbol table.
struct Sym {
    uint32_t name_off; // into the string table
    uint8_t info;      // binding in the high 4 bits, type in the low 4
    uint8_t other;
    uint16_t shndx; // SHN_UNDEF when undefined
    uint64_t value;
    uint64_t size;
};

// One relocation with an addend.
struct Rela {
    uint64_t offset;
    uint64_t info; // symbol index in the high 32 bits, type in the low 32
    int64_t addend;

    constexpr uint32_t type() const { return static_cast<uint32_t>(info); }
    constexpr uint32_t symbol() const { return static_cast<uint32_t>(info >> 32); }
};

// [offset, offset + size) lies inside the data.
constexpr bool inside(Text data, uint64_t offset, uint64_t size) {
    return offset <= data.len && size <= data.len - offset;
}

// The bytes [offset, offset + size) of the data, when they lie inside it.
std::optional<Text> bytesAt(Text data, uint64_t offset, uint64_t size);

// The file header's fields, when the data is long enough to hold one.
// Nothing is checked, not even the magic: that is the reader's to judge.
std::optional<FileHeader> fileHeader(Text data);

// Where program header `index` starts, e_phoff + index × e_phentsize, when
// the sum does not wrap.
std::optional<uint64_t> programHeaderOffset(const FileHeader& header, uint16_t index);

// The program header whose 56 bytes start at `offset`, when they lie inside
// the data.
std::optional<ProgramHeader> programHeaderAt(Text data, uint64_t offset);

// Program header `index`: not found when its offset wraps or its 56 bytes
// do not lie inside the data.
std::optional<ProgramHeader> programHeader(Text data, const FileHeader& header, uint16_t index);

// Section header `index`: not found when its offset wraps or its 64 bytes do
// not lie inside the data.
std::optional<SectionHeader> sectionHeader(Text data, const FileHeader& header, uint16_t index);

// The file offset of the image's own address `vaddr`: inside the file part
// of the first PT_LOAD (in header order) that holds it, and inside the data.
// Not found when no PT_LOAD holds it in its file part (an address in a
// segment's zero-filled tail has no file offset), or when a program header
// met before that one does not lie inside the data.
std::optional<uint64_t> vaddrToOffset(Text data, const FileHeader& header, uint64_t vaddr);

// The record at `offset`, when its bytes lie inside the data.
std::optional<Dyn> dynAt(Text data, uint64_t offset);
std::optional<Sym> symAt(Text data, uint64_t offset);
std::optional<Rela> relaAt(Text data, uint64_t offset);

// The same from bytes the caller holds whole (DYN_SIZE, SYM_SIZE or
// RELA_SIZE of them).
Dyn dynFrom(const uint8_t* bytes);
Sym symFrom(const uint8_t* bytes);
Rela relaFrom(const uint8_t* bytes);

} // namespace elf
