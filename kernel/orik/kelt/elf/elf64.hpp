// The kernel's view of the images it runs: little-endian ELF64 x86-64
// programs and libraries, read straight out of the initial ramdisk through
// the format reader (lib/elf.hpp). This is where the kernel's rules on them
// live: which images it accepts, how many program headers they may have,
// that every loadable page lies in the user half and is writable and
// executable only where a segment asks for both, where a program may be
// entered, how many libraries an image may need and how long their
// names may be, what relocation needs from the dynamic section.
//
// Every function reads the image's bytes in place and nothing else: no page
// tables, no frames, no log. Multi-byte fields are read with readU16,
// readU32 and readU64 (data, offset), which lib/elf.hpp defines in this
// namespace so that the format reader below the kernel reads with them too.
// Arbitrary bytes give an error or an absent result, never a read outside
// the data; whatever is returned that points into the image lies inside the
// data.
//
// An object is decoded once into a Plan: its kind, entry, extent, and its
// loadable segments merged into the pages it covers (each with the union of
// the protections asked for it) and the file bytes that end up in memory.
// Everything after that (the program loader's overlap check, the placement,
// elf64_load) reads the plan, never the program headers again.
#pragma once

#include <optional>
#include <stddef.h>
#include <stdint.h>

#include "lib/elf.hpp"
#include "lib/error.hpp"
#include "lib/text.hpp"

namespace elf64 {

using elf::Dyn;
using elf::DYN_SIZE;
using elf::EHDR_SIZE;
using elf::EM_X86_64;
using elf::ET_DYN;
using elf::ET_EXEC;
using elf::PF_R;
using elf::PF_W;
using elf::PF_X;
using elf::PHDR_SIZE;
using elf::PT_DYNAMIC;
using elf::PT_LOAD;
using elf::Rela;
using elf::RELA_SIZE;
using elf::SHDR_SIZE;
using elf::SHN_UNDEF;
using elf::SHT_DYNSYM;
using elf::Sym;
using elf::SYM_SIZE;

// Dynamic tags that are read; all others are skipped.
using elf::DT_JMPREL;
using elf::DT_NEEDED;
using elf::DT_NULL;
using elf::DT_PLTRELSZ;
using elf::DT_RELA;
using elf::DT_RELAENT;
using elf::DT_RELASZ;
using elf::DT_SONAME;
using elf::DT_STRSZ;
using elf::DT_STRTAB;
using elf::DT_SYMENT;
using elf::DT_SYMTAB;

// Most DT_NEEDED entries one image may carry.
constexpr size_t MAX_NEEDED = 8;
// Longest needed-library name, in bytes.
constexpr size_t NEEDED_NAME_MAX = 64;
// Most dynamic symbols a SHT_DYNSYM section may declare.
constexpr size_t MAX_DYNSYMS = 65536;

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

// Most program headers one image may have. Ordinary links make about ten;
// an image may repeat or split its segments many times over and still
// load, up to this many headers. One with more is refused before any header
// is read, so no image costs more than this many headers' work: the plan is
// laid out in memory sized by it (some 170 bytes per header, once for the
// whole kernel), in steps that grow as n log n with the headers.
constexpr size_t MAX_PROGRAM_HEADERS = 1024;

// Pages [start, end) of a plan that take the same protections: the union of
// the segment flags (PF_R, PF_W, PF_X) of every segment that touches them.
// Both PF_W and PF_X only where one of those segments has both: a page is
// never writable and executable because two segments share it.
struct PageRun {
    uint64_t start;
    uint64_t end;
    uint32_t flags;
};

// File bytes as they end up in memory, the first at `vaddr`. Where segments
// overlap, the later one's bytes and zero tail win, so every byte of memory
// comes from at most one piece; a byte no piece covers reads zero.
struct Piece {
    uint64_t vaddr;
    Text file;
};

// Runs and pieces a plan may need. Protections and bytes can change only
// where a segment starts or ends (2 places per segment), so n segments give
// at most 2n - 1 of each. Adjacent pages of equal protections form one run,
// and bytes that follow each other in memory and in the file one piece.
constexpr size_t MAX_PAGE_RUNS = 2 * MAX_PROGRAM_HEADERS - 1;
constexpr size_t MAX_PIECES = 2 * MAX_PROGRAM_HEADERS - 1;

// An object decoded for placement. Runs and pieces are sorted by address
// and do not overlap; every run lies below the user half's end.
//
// They live in the module's one workspace (sized by MAX_PROGRAM_HEADERS, so
// never on a kernel stack), which the next decode reuses: a plan is placed
// before another object is decoded. The program loader does exactly that,
// one object after the other, and spawns never overlap. `current` tells
// whether a plan is still in place.
struct Plan {
    uint16_t kind; // ET_EXEC or ET_DYN
    uint64_t base; // added to every p_vaddr: 0 for an ET_EXEC
    Image image;
    size_t run_count;
    const PageRun* runs;
    size_t piece_count;
    const Piece* pieces;
    uint64_t decode; // which decode made it
    // e_entry is not 0 and image.entry lies inside a segment with PF_X: a
    // program could start there (a library names no entry point).
    bool enterable;
};

// The plan's runs and pieces are still in the workspace: no object was
// decoded since.
bool current(const Plan& plan);

// e_type of an ELF64 x86-64 image of at least 64 bytes; absent otherwise.
std::optional<uint16_t> imageType(Text data);
// The same for a file header already read.
std::optional<uint16_t> imageType(const elf::FileHeader& header);

// The image is an ELF64 x86-64 ET_EXEC.
bool probe(Text data);

// Decodes an ET_EXEC image to be placed at its own addresses. BadImage: not
// an ELF64 x86-64 executable, more than MAX_PROGRAM_HEADERS program headers,
// a program header or segment outside the file, p_filesz > p_memsz, an
// overflowing value, a page outside the user half, a page that would be
// writable and executable without a segment asking for both (a writable and
// an executable segment sharing it), or no segment to load.
Status planLoad(Text data, Plan& plan);

// The same for an image placed at base + p_vaddr; only the magic is checked
// (the caller has classified the image as ET_DYN). BadImage as above.
Status planLoadShared(Text data, uint64_t base, Plan& plan);

// The object as the program loader places it: an ET_DYN at `base`
// (planLoadShared), anything else at its own addresses (planLoad).
Status planObject(Text data, uint64_t base, Plan& plan);

// planObject for the program a process starts in. BadImage also when the
// image names no entry point (e_entry 0, as a library) or its entry lies
// outside every segment with PF_X, where the first instruction would fault:
// such an image is refused before any of its pages is mapped.
Status planProgram(Text data, uint64_t base, Plan& plan);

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
// count or table unusable, or records other than 24 bytes: DT_SYMENT or the
// section's sh_entsize).
Result<DynamicInfo> dynamicInfo(Text data, uint64_t base);

// The number of symbols of the SHT_DYNSYM section at `sym_addr`, from the
// section headers; absent when there is none or it is malformed.
std::optional<size_t> dynsymCount(Text data, uint64_t sym_addr);

} // namespace elf64
