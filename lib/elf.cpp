/*
 * Turns raw ELF-64 bytes into plain structs. A caller starts with fileHeader and passes the result
 * back in to reach program headers, section headers or the file offset behind a virtual address.
 * The readers taking an offset test the range with inside before forming a pointer, then decode
 * little-endian fields one by one. No state is kept between calls, so the same data must be passed
 * each time.
 */
#include "lib/elf.hpp"

#include "lib/le.hpp"

namespace elf {

namespace {

const uint8_t* at(Text data, uint64_t offset) {
    return reinterpret_cast<const uint8_t*>(data.ptr) + offset;
}

// Where record `index` of a table starts, when the sum does not wrap. The
// index is below 2^16 and the entry size below 2^16, so only the sum can.
Found<uint64_t> entryOffset(uint64_t table, uint16_t index, uint16_t entry_size) {
    uint64_t offset = 0;
    if (__builtin_add_overflow(table, uint64_t{index} * entry_size, &offset))
        return {};
    return {true, offset};
}

} // namespace

// The result borrows the data's bytes and copies nothing. A size of 0 at offset == data.len is
// found and gives an empty Text.
Found<Text> bytesAt(Text data, uint64_t offset, uint64_t size) {
    if (!inside(data, offset, size))
        return {};
    return {true, Text(data.ptr + offset, size)};
}

Found<FileHeader> fileHeader(Text data) {
    // This one test covers all the reads below: the furthest field, E_SHNUM, ends at byte 62 of
    // 64.
    if (data.len < EHDR_SIZE)
        return {};
    const uint8_t* p = at(data, 0);
    const bool magic = p[0] == 0x7F && p[1] == 'E' && p[2] == 'L' && p[3] == 'F';
    return {true, FileHeader{magic, p[EI_CLASS], le::u16(p + E_TYPE), le::u16(p + E_MACHINE),
                             le::u64(p + E_ENTRY), le::u64(p + E_PHOFF), le::u64(p + E_SHOFF),
                             le::u16(p + E_PHENTSIZE), le::u16(p + E_PHNUM),
                             le::u16(p + E_SHENTSIZE), le::u16(p + E_SHNUM)}};
}

// The stride is the file's own phentsize, not PHDR_SIZE: with phoff 64 and phentsize 56, index 2
// starts at 176.
Found<uint64_t> programHeaderOffset(const FileHeader& header, uint16_t index) {
    return entryOffset(header.phoff, index, header.phentsize);
}

Found<ProgramHeader> programHeaderAt(Text data, uint64_t offset) {
    if (!inside(data, offset, PHDR_SIZE))
        return {};
    const uint8_t* p = at(data, offset);
    return {true, ProgramHeader{le::u32(p + P_TYPE), le::u32(p + P_FLAGS), le::u64(p + P_OFFSET),
                                le::u64(p + P_VADDR), le::u64(p + P_FILESZ), le::u64(p + P_MEMSZ)}};
}

Found<ProgramHeader> programHeader(Text data, const FileHeader& header, uint16_t index) {
    const Found<uint64_t> offset = programHeaderOffset(header, index);
    if (!offset)
        return {};
    return programHeaderAt(data, *offset);
}

Found<SectionHeader> sectionHeader(Text data, const FileHeader& header, uint16_t index) {
    const Found<uint64_t> offset = entryOffset(header.shoff, index, header.shentsize);
    if (!offset || !inside(data, *offset, SHDR_SIZE))
        return {};
    const uint8_t* p = at(data, *offset);
    return {true, SectionHeader{le::u32(p + SH_TYPE), le::u64(p + SH_ADDR), le::u64(p + SH_OFFSET),
                                le::u64(p + SH_SIZE), le::u64(p + SH_ENTSIZE)}};
}

// With a PT_LOAD of offset 0x1000, vaddr 0x400000 and filesz 0x200, address 0x400010 gives 0x1010,
// while 0x400200 is just past the file part and the search goes on.
Found<uint64_t> vaddrToOffset(Text data, const FileHeader& header, uint64_t vaddr) {
    for (uint16_t i = 0; i < header.phnum; ++i) {
        const Found<ProgramHeader> ph = programHeader(data, header, i);
        if (!ph)
            return {};
        // vaddr - p_vaddr < p_filesz: inside the file part, without a sum
        // that could wrap.
        if (ph->type != PT_LOAD || vaddr < ph->vaddr || vaddr - ph->vaddr >= ph->filesz)
            continue;
        uint64_t offset = 0;
        // Only the first byte is known to lie in the data; a caller that wants more must check the
        // length itself, as bytesAt does.
        if (__builtin_add_overflow(ph->offset, vaddr - ph->vaddr, &offset) || offset >= data.len)
            return {};
        return {true, offset};
    }
    return {};
}

Dyn dynFrom(const uint8_t* bytes) {
    return Dyn{static_cast<int64_t>(le::u64(bytes)), le::u64(bytes + 8)};
}

// The fields fill all 24 bytes of SYM_SIZE without gaps; info and other are single bytes, so they
// need no byte-order decoding.
Sym symFrom(const uint8_t* bytes) {
    return Sym{le::u32(bytes),     bytes[4],           bytes[5],
               le::u16(bytes + 6), le::u64(bytes + 8), le::u64(bytes + 16)};
}

// The addend is read unsigned and then cast, so 0xfffffffffffffff8 becomes -8.
Rela relaFrom(const uint8_t* bytes) {
    return Rela{le::u64(bytes), le::u64(bytes + 8), static_cast<int64_t>(le::u64(bytes + 16))};
}

Found<Dyn> dynAt(Text data, uint64_t offset) {
    if (!inside(data, offset, DYN_SIZE))
        return {};
    return {true, dynFrom(at(data, offset))};
}

Found<Sym> symAt(Text data, uint64_t offset) {
    if (!inside(data, offset, SYM_SIZE))
        return {};
    return {true, symFrom(at(data, offset))};
}

Found<Rela> relaAt(Text data, uint64_t offset) {
    if (!inside(data, offset, RELA_SIZE))
        return {};
    return {true, relaFrom(at(data, offset))};
}

} // namespace elf
