// The ELF64 image reader: little-endian x86-64 images read straight out of
// the initial ramdisk. It classifies an image, checks and lays out its
// loadable segments, lists the libraries it needs and gathers what relocation
// needs from its dynamic section.
//
// Every function reads the image's bytes in place and nothing else: no state,
// no page tables, no frames, no log. Every value taken from the file is
// bounds-checked against the data before it is used and every sum of file
// values is checked for overflow, so arbitrary bytes give an error or an
// absent result, never a read outside the data. Whatever is returned that
// points into the image (a file offset, a byte string) lies inside the data.
// Multi-byte fields are read without assuming any alignment.
//
// Mapping the segments into a user address space is the program loader's
// step: planLoad / planLoadShared check the whole image first, then
// segmentAt hands out each loadable segment ready to be copied.
#pragma once

#include <optional>
#include <stddef.h>
#include <stdint.h>

#include "lib/elf_format.hpp"
#include "lib/error.hpp"
#include "lib/text.hpp"

namespace elf64 {

using elf::EHDR_SIZE;
using elf::EM_X86_64;
using elf::ET_DYN;
using elf::ET_EXEC;
using elf::PF_W;
using elf::PF_X;
using elf::PHDR_SIZE;
using elf::PT_DYNAMIC;
using elf::PT_LOAD;
using elf::SHDR_SIZE;
constexpr uint32_t SHT_DYNSYM = 11;
constexpr uint16_t SHN_UNDEF = 0;

// Most DT_NEEDED entries one image may carry.
constexpr size_t MAX_NEEDED = 8;
// Longest needed-library name, in bytes.
constexpr size_t NEEDED_NAME_MAX = 64;
// Most dynamic symbols a SHT_DYNSYM section may declare.
constexpr size_t MAX_DYNSYMS = 65536;

// Dynamic tags that are read; all others are skipped.
constexpr int64_t DT_NULL = 0;
constexpr int64_t DT_NEEDED = 1;
constexpr int64_t DT_PLTRELSZ = 2;
constexpr int64_t DT_STRTAB = 5;
constexpr int64_t DT_SYMTAB = 6;
constexpr int64_t DT_RELA = 7;
constexpr int64_t DT_RELASZ = 8;
constexpr int64_t DT_RELAENT = 9;
constexpr int64_t DT_STRSZ = 10;
constexpr int64_t DT_SONAME = 14;
constexpr int64_t DT_JMPREL = 23;

// Sizes of the records in the file.
constexpr uint64_t DYN_SIZE = 16;
constexpr uint64_t SYM_SIZE = 24;
constexpr uint64_t RELA_SIZE = 24;

// One loaded object: where its segments lie in user memory.
struct Image {
    uint64_t entry;     // e_entry, plus the base for a shared object
    uint64_t min_vaddr; // lowest segment start (plus base), not page-rounded
    uint64_t max_vaddr; // highest segment end (plus base), not page-rounded
    uint32_t segments;  // PT_LOAD segments with p_memsz > 0; at least 1

    constexpr uint64_t size() const { return max_vaddr - min_vaddr; }
};

// What relocation needs from the dynamic section. Addresses are user
// addresses of the loaded object (table value plus base); 0 when absent.
struct DynamicInfo {
    uint64_t symtab;
    uint64_t strtab;
    uint64_t strsz;
    size_t sym_count; // from the section headers; 0 without a symbol table
    uint64_t rela;
    uint64_t rela_size;
    uint64_t rela_ent; // 24 when DT_RELAENT is absent
    uint64_t jmprel;
    uint64_t jmprel_size;
    uint64_t soname; // strtab + DT_SONAME when both are present
};

struct Dyn {
    int64_t tag;
    uint64_t val;
};

struct Sym {
    uint32_t name_off; // into the string table
    uint8_t info;      // binding in the high 4 bits, type in the low 4
    uint8_t other;
    uint16_t shndx; // SHN_UNDEF when undefined
    uint64_t value;
    uint64_t size;
};

struct Rela {
    uint64_t offset;
    uint64_t info; // symbol index in the high 32 bits, type in the low 32
    int64_t addend;
};

// One loadable segment, checked: its pages lie wholly in the user half and
// its file bytes wholly in the data.
struct Segment {
    uint64_t vaddr;      // p_vaddr (plus base): where the first file byte goes
    uint64_t memsz;      // p_memsz, never 0
    uint64_t page_start; // vaddr rounded down to a page
    uint64_t page_end;   // vaddr + memsz rounded up to a page
    Text file;           // the p_filesz bytes copied to vaddr; the rest is zero
    uint64_t page_flags; // PTE_USER, PTE_WRITE for PF_W, PTE_NX without PF_X
};

// Little-endian loads at any byte offset; the caller guarantees that
// off + width <= data.len.
uint16_t readU16(Text data, uint64_t off);
uint32_t readU32(Text data, uint64_t off);
uint64_t readU64(Text data, uint64_t off);

// Record decoders under the same guarantee (off + the record's size fits).
Dyn readDyn(Text data, uint64_t off);
Sym readSym(Text data, uint64_t off);
Rela readRela(Text data, uint64_t off);

// e_type of an ELF64 x86-64 image of at least 64 bytes; absent otherwise.
std::optional<uint16_t> imageType(Text data);

// The image is an ELF64 x86-64 ET_EXEC.
bool probe(Text data);

// The checks of loading an ET_EXEC image at its own addresses: the Image it
// would give, or BadImage (not an ELF64 x86-64 executable, a program header
// or segment outside the file, p_filesz > p_memsz, an overflowing value, a
// page outside the user half, or no segment to load).
Result<Image> planLoad(Text data);

// The same for an image placed at base + p_vaddr; only the magic is checked
// (the caller has classified the image as ET_DYN). BadImage as above.
Result<Image> planLoadShared(Text data, uint64_t base);

// e_phnum; 0 for data shorter than a file header.
uint16_t programHeaderCount(Text data);

// Program header `index` as a segment to load at `base` (0 for an ET_EXEC):
// absent when it is not a PT_LOAD with p_memsz > 0 or would fail the checks
// of planLoad / planLoadShared. After a successful plan, the present ones for
// index 0 to programHeaderCount - 1 are exactly the segments counted.
std::optional<Segment> segmentAt(Text data, uint64_t base, uint16_t index);

// The file offset of the image's own address `vaddr` (no base): inside the
// file part of a PT_LOAD segment, and inside the data; absent otherwise.
std::optional<uint64_t> vaddrToOffset(Text data, uint64_t vaddr);

// neededCount, neededName and dynamicInfo refuse the dynamic table alike when
// it lies outside the data and when its file offset is not a multiple of 8.

// The number of DT_NEEDED entries (0 for a static image), or BadDynamic when
// the program headers lie outside the data, the dynamic table is refused or
// there are more than MAX_NEEDED.
Result<size_t> neededCount(Text data);

// The name of the index-th DT_NEEDED entry: 1 to NEEDED_NAME_MAX bytes up to
// a NUL, a view into the data; absent when anything on the way is missing or
// out of bounds.
std::optional<Text> neededName(Text data, size_t index);

// The dynamic section read for an object loaded at `base`. Errors: BadHeader
// (header or program header outside the data), NotSharedObject (no usable
// PT_DYNAMIC), BadDynamic (table outside the data or not 8-aligned in the
// file, or an address that overflows with the base), BadSymbolTable (symbol
// count or table unusable).
Result<DynamicInfo> dynamicInfo(Text data, uint64_t base);

// The number of symbols of the SHT_DYNSYM section at `sym_addr`, from the
// section headers; absent when there is none or it is malformed.
std::optional<size_t> dynsymCount(Text data, uint64_t sym_addr);

} // namespace elf64
