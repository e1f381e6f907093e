/*
 * Decodes ELF-64 bytes into plain structs returned by value. A lookup by index first gets an
 * offset from entryOffset, then tests the record's whole range with `inside`, and only then reads
 * fields, since the field reads test nothing themselves. Address translation walks the program
 * headers through the same path. No state is kept, so the caller passes the data, and the header
 * where needed, on each call.
 */
#include "lib/elf.hpp"

namespace elf {

namespace {

using elf64::readU16;
using elf64::readU32;
using elf64::readU64;

// Tests nothing: call it only after `inside` has accepted the range.
const uint8_t* at(Text data, uint64_t offset) {
    return reinterpret_cast<const uint8_t*>(data.ptr) + offset;
}

// A whole record the caller holds, as data the field reads take.
Text record(const uint8_t* bytes, uint64_t size) {
    return Text(reinterpret_cast<const char*>(bytes), size);
}

// Where record `index` of a table starts, when the sum does not wrap. The
// index is below 2^16 and the entry size below 2^16, so only the sum can.
std::optional<uint64_t> entryOffset(uint64_t table, uint16_t index, uint16_t entry_size) {
    uint64_t offset = 0;
    // Widening `index` first matters: two uint16_t operands would multiply as int, and 65535 *
    // 65535 does not fit. Table 64, index 2 and entry size 56 give 176.
    if (__builtin_add_overflow(table, uint64_t{index} * entry_size, &offset))
        return {};
    return offset;
}

} // namespace

std::optional<Text> bytesAt(Text data, uint64_t offset, uint64_t size) {
    // With 100 bytes of data, offset 96 and size 8 are refused, as only 4 bytes remain; offset 100
    // and size 0 pass and give an empty text.
    if (!inside(data, offset, size))
        return {};
    return Text(data.ptr + offset, size);
}

std::optional<FileHeader> fileHeader(Text data) {
    // This one test covers the reads below: the last field, E_SHNUM, ends at byte 62 of 64.
    if (data.len < EHDR_SIZE)
        return {};
    const bool magic = data[0] == 0x7F && data[1] == 'E' && data[2] == 'L' && data[3] == 'F';
    // Values are matched to members by position, so this order must follow the struct's.
    return FileHeader{magic,
                      static_cast<uint8_t>(data[EI_CLASS]),
                      readU16(data, E_TYPE),
                      readU16(data, E_MACHINE),
                      readU64(data, E_ENTRY),
                      readU64(data, E_PHOFF),
                      readU64(data, E_SHOFF),
                      readU16(data, E_PHENTSIZE),
                      readU16(data, E_PHNUM),
                      readU16(data, E_SHENTSIZE),
                      readU16(data, E_SHNUM)};
}

std::optional<uint64_t> programHeaderOffset(const FileHeader& header, uint16_t index) {
    return entryOffset(header.phoff, index, header.phentsize);
}

std::optional<ProgramHeader> programHeaderAt(Text data, uint64_t offset) {
    if (!inside(data, offset, PHDR_SIZE))
        return {};
    return ProgramHeader{readU32(data, offset + P_TYPE),   readU32(data, offset + P_FLAGS),
                         readU64(data, offset + P_OFFSET), readU64(data, offset + P_VADDR),
                         readU64(data, offset + P_FILESZ), readU64(data, offset + P_MEMSZ)};
}

// `index` is not compared with header.phnum; the caller keeps it below.
std::optional<ProgramHeader> programHeader(Text data, const FileHeader& header, uint16_t index) {
    const std::optional<uint64_t> offset = programHeaderOffset(header, index);
    if (!offset)
        return {};
    return programHeaderAt(data, *offset);
}

std::optional<SectionHeader> sectionHeader(Text data, const FileHeader& header, uint16_t index) {
    const std::optional<uint64_t> offset = entryOffset(header.shoff, index, header.shentsize);
    if (!offset || !inside(data, *offset, SHDR_SIZE))
        return {};
    const uint64_t at = *offset;
    return SectionHeader{readU32(data, at + SH_TYPE), readU64(data, at + SH_ADDR),
                         readU64(data, at + SH_OFFSET), readU64(data, at + SH_SIZE),
                         readU64(data, at + SH_ENTSIZE)};
}

std::optional<uint64_t> vaddrToOffset(Text data, const FileHeader& header, uint64_t vaddr) {
    for (uint16_t i = 0; i < header.phnum; ++i) {
        const std::optional<ProgramHeader> ph = programHeader(data, header, i);
        if (!ph)
            return {};
        // vaddr - p_vaddr < p_filesz: inside the file part, without a sum
        // that could wrap.
        if (ph->type != PT_LOAD || vaddr < ph->vaddr || vaddr - ph->vaddr >= ph->filesz)
            continue;
        // A segment with vaddr 0x1000, offset 0x200 and filesz 0x300 maps 0x1234 to 0x434, while
        // 0x1300 is already past its file part.
        uint64_t offset = 0;
        // Only the byte at `offset` is known to lie in the data; a longer read needs its own range
        // test. Failing here ends the search without trying later segments.
        if (__builtin_add_overflow(ph->offset, vaddr - ph->vaddr, &offset) || offset >= data.len)
            return {};
        return offset;
    }
    return {};
}

Dyn dynFrom(const uint8_t* bytes) {
    // The length only labels the bytes, as the field reads never consult it; the caller must
    // really hold DYN_SIZE of them.
    const Text r = record(bytes, DYN_SIZE);
    return Dyn{static_cast<int64_t>(readU64(r, 0)), readU64(r, 8)};
}

Sym symFrom(const uint8_t* bytes) {
    const Text r = record(bytes, SYM_SIZE);
    return Sym{readU32(r, 0), bytes[4], bytes[5], readU16(r, 6), readU64(r, 8), readU64(r, 16)};
}

Rela relaFrom(const uint8_t* bytes) {
    const Text r = record(bytes, RELA_SIZE);
    // The cast keeps the bits, so a stored 0xFFFFFFFFFFFFFFF8 becomes an addend of -8.
    return Rela{readU64(r, 0), readU64(r, 8), static_cast<int64_t>(readU64(r, 16))};
}

std::optional<Dyn> dynAt(Text data, uint64_t offset) {
    if (!inside(data, offset, DYN_SIZE))
        return {};
    return dynFrom(at(data, offset));
}

std::optional<Sym> symAt(Text data, uint64_t offset) {
    if (!inside(data, offset, SYM_SIZE))
        return {};
    return symFrom(at(data, offset));
}

std::optional<Rela> relaAt(Text data, uint64_t offset) {
    if (!inside(data, offset, RELA_SIZE))
        return {};
    return relaFrom(at(data, offset));
}

} // namespace elf
