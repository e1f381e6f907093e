/*
 * Checks the little-endian reads and the ELF reader against small files built in memory. Most
 * header tests build a file from layout(), patch single fields with put, and hand the bytes to the
 * reader through view. The file header is decoded first, because the program header, section
 * header and address lookups take it as an argument. Bytes that count upwards make a decoded value
 * show which offsets it came from. Reads that would leave the data, or whose offset wraps around,
 * must come back as an empty optional.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lib/elf.hpp"
#include "lib/le.hpp"
#include "tests/support/elf_builder.hpp"

namespace {

using elf_builder::put;
using File = std::vector<uint8_t>;

// The Text borrows the vector's bytes: the vector must outlive it and must not be resized while it
// is in use. Patches made in place show through it.
Text view(const File& f) { return Text(reinterpret_cast<const char*>(f.data()), f.size()); }

// File offset of program header i: the table follows the 64-byte file header and each entry has 56
// bytes, so phdr(2) is 64 + 112 = 176.
uint64_t phdr(int i) { return 64 + 56 * uint64_t(i); }

// Code at 0x401000, a note, data with a zero tail at 0x403000.
elf_builder::Layout layout() {
    elf_builder::Layout l;
    l.entry = 0x401010;
    // The numbers after the address are the size in the file and the size in memory. Only the
    // third segment has them differ, 0x40 against 0x2000, which gives the address lookup a tail
    // without file bytes.
    l.segments = {{elf_builder::PT_LOAD, 0x401000, 0x80, 0x80, elf::PF_R | elf::PF_X},
                  {elf_builder::PT_NOTE, 0x402000, 0x10, 0x10, elf::PF_R},
                  {elf_builder::PT_LOAD, 0x403000, 0x40, 0x2000, elf::PF_R | elf::PF_W}};
    return l;
}

TEST(LittleEndian, ReadsAtAnyAlignment) {
    uint8_t bytes[16];
    // Byte i holds i + 1, so a value tells its place: the two bytes at offset 1 are 02 and 03,
    // read as 0x0302.
    for (size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = uint8_t(i + 1);
    EXPECT_EQ(le::u16(bytes + 1), 0x0302u);
    EXPECT_EQ(le::u32(bytes + 3), 0x07060504u);
    EXPECT_EQ(le::u64(bytes + 5), 0x0d0c0b0a09080706ull);

    // The ELF reader's own field reads, up to the data's last byte.
    const Text data(reinterpret_cast<const char*>(bytes), sizeof bytes);
    EXPECT_EQ(elf64::readU16(data, 1), 0x0302u);
    EXPECT_EQ(elf64::readU32(data, 3), 0x07060504u);
    EXPECT_EQ(elf64::readU64(data, 5), 0x0d0c0b0a09080706ull);
    // These three reads end exactly at byte 15, the last one, so a bound that is one too strict
    // fails here.
    EXPECT_EQ(elf64::readU16(data, 14), 0x100fu);
    EXPECT_EQ(elf64::readU32(data, 12), 0x100f0e0du);
    EXPECT_EQ(elf64::readU64(data, 8), 0x100f0e0d0c0b0a09ull);
}

TEST(ElfReader, FileHeaderSaysWhatTheFileSays) {
    File f = elf_builder::build(layout());
    // Offsets 40, 58 and 60 are the section table's offset, entry size and entry count in a 64-bit
    // ELF header. They are patched to known values so the expectations below do not depend on the
    // builder.
    put(f, 40, 0x1234, 8);
    put(f, 58, 64, 2);
    put(f, 60, 7, 2);
    const std::optional<elf::FileHeader> h = elf::fileHeader(view(f));
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->magic);
    EXPECT_EQ(h->elf_class, elf::ELFCLASS64);
    EXPECT_EQ(h->type, elf::ET_EXEC);
    EXPECT_EQ(h->machine, elf::EM_X86_64);
    EXPECT_EQ(h->entry, 0x401010u);
    EXPECT_EQ(h->phoff, 64u);
    EXPECT_EQ(h->phentsize, 56u);
    EXPECT_EQ(h->phnum, 3u);
    EXPECT_EQ(h->shoff, 0x1234u);
    EXPECT_EQ(h->shentsize, 64u);
    EXPECT_EQ(h->shnum, 7u);

    // It judges nothing: a wrong magic or class is reported, not refused.
    f[1] = 'X';
    // Byte 4 is the file class, and 1 stands for 32-bit. The header must still decode, leaving the
    // refusal to the caller.
    f[4] = 1;
    ASSERT_TRUE(elf::fileHeader(view(f)));
    EXPECT_FALSE(elf::fileHeader(view(f))->magic);
    EXPECT_EQ(elf::fileHeader(view(f))->elf_class, 1u);
    EXPECT_FALSE(elf::fileHeader(Text(view(f).ptr, 63))) << "shorter than a file header";
}

TEST(ElfReader, ProgramHeadersLieInsideTheData) {
    File f = elf_builder::build(layout());
    const elf::FileHeader h = *elf::fileHeader(view(f));
    const std::optional<elf::ProgramHeader> data = elf::programHeader(view(f), h, 2);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->type, elf::PT_LOAD);
    EXPECT_EQ(data->flags, elf::PF_R | elf::PF_W);
    EXPECT_EQ(data->offset, elf_builder::segmentOffset(layout(), 2));
    EXPECT_EQ(data->vaddr, 0x403000u);
    EXPECT_EQ(data->filesz, 0x40u);
    EXPECT_EQ(data->memsz, 0x2000u);

    // The last header ending one byte past the data, and an offset that wraps.
    const Text short_by_one(view(f).ptr, phdr(2) + elf::PHDR_SIZE - 1);
    EXPECT_TRUE(elf::programHeader(short_by_one, h, 1));
    EXPECT_FALSE(elf::programHeader(short_by_one, h, 2));
    elf::FileHeader wraps = h;
    // This is 2^64 - 101. Header 2 adds 112 and wraps to 11, an offset inside the file that would
    // decode unrelated bytes. Header 1 adds 56 and stays below 2^64, so only the check against the
    // data's size can refuse it.
    wraps.phoff = ~0ull - 100;
    EXPECT_FALSE(elf::programHeaderOffset(wraps, 2)) << "the sum wraps";
    EXPECT_TRUE(elf::programHeaderOffset(wraps, 1)) << "this one does not";
    EXPECT_FALSE(elf::programHeader(view(f), wraps, 1)) << "but lies outside";
}

TEST(ElfReader, SectionHeadersLieInsideTheData) {
    // Room for the file header and exactly three section headers, 256 bytes in all, so header 2
    // ends on the last byte.
    File f(64 + 3 * 64, 0);
    elf_builder::putFileHeader(f, elf::ET_DYN, 0, 0);
    put(f, 40, 64, 8);
    put(f, 58, 64, 2);
    put(f, 60, 3, 2);
    // Header 2 starts at 192. The fields patched from here are its type at 4, address at 16, file
    // offset at 24, size at 32 and entry size at 56.
    const uint64_t at = 64 + 2 * 64;
    put(f, at + 4, elf::SHT_DYNSYM, 4);
    put(f, at + 16, 0x2000, 8);
    put(f, at + 24, 0x300, 8);
    put(f, at + 32, 72, 8);
    put(f, at + 56, 24, 8);
    const elf::FileHeader h = *elf::fileHeader(view(f));
    const std::optional<elf::SectionHeader> sh = elf::sectionHeader(view(f), h, 2);
    ASSERT_TRUE(sh);
    EXPECT_EQ(sh->type, elf::SHT_DYNSYM);
    EXPECT_EQ(sh->addr, 0x2000u);
    EXPECT_EQ(sh->offset, 0x300u);
    EXPECT_EQ(sh->size, 72u);
    EXPECT_EQ(sh->entsize, 24u);
    EXPECT_FALSE(elf::sectionHeader(view(f), h, 3)) << "past the data";
    elf::FileHeader wraps = h;
    // This is 2^64 - 64, so section header 1 wraps to offset 0 exactly. Without an overflow check
    // the file header would be read as a section header.
    wraps.shoff = ~0ull - 63;
    EXPECT_FALSE(elf::sectionHeader(view(f), wraps, 1));
}

TEST(ElfReader, OnlyTheFilePartOfALoadSegmentHasOffsets) {
    const elf_builder::Layout l = layout();
    File f = elf_builder::build(l);
    const elf::FileHeader h = *elf::fileHeader(view(f));
    struct Case {
        const char* what;
        uint64_t vaddr;
        bool found;
        uint64_t offset;
    };
    // The cases sit on both sides of each limit. 0x40303f is the last of the data segment's 0x40
    // file bytes, and 0x403040 lies in its memory but not in the file.
    const Case cases[] = {
        {"first code byte", 0x401000, true, elf_builder::segmentOffset(l, 0)},
        {"last data file byte", 0x40303f, true, elf_builder::segmentOffset(l, 2) + 0x3f},
        {"zero-filled tail", 0x403040, false, 0},
        {"one past the code's file bytes, where the note's follow", 0x401080, false, 0},
        {"a note is no loadable segment", 0x402000, false, 0},
        {"below every segment", 0x400fff, false, 0},
    };
    for (const Case& c : cases) {
        const std::optional<uint64_t> off = elf::vaddrToOffset(view(f), h, c.vaddr);
        EXPECT_EQ(off.has_value(), c.found) << c.what;
        if (off)
            EXPECT_EQ(*off, c.offset) << c.what;
    }
    // Offset 8 of a program header is the segment's file offset. Address 0x403020 is 0x20 into the
    // segment, so the result would be 0x10 past the end of the file.
    put(f, phdr(2) + 8, f.size() - 0x10, 8);
    EXPECT_FALSE(elf::vaddrToOffset(view(f), h, 0x403020)) << "an offset past the data";
    // 2^64 - 9 plus 0x20 wraps to 23, which would look like a valid offset.
    put(f, phdr(2) + 8, ~0ull - 8, 8);
    EXPECT_FALSE(elf::vaddrToOffset(view(f), h, 0x403020)) << "an offset that wraps";
}

TEST(ElfReader, RecordsDecodeAtAnyAlignment) {
    File f(64, 0);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = uint8_t(i + 1);
    const Text t = view(f);

    // The record starts at offset 1, so none of its wider fields is naturally aligned. Its 24
    // bytes are name, info, other, section index, value and size.
    const std::optional<elf::Sym> sym = elf::symAt(t, 1);
    ASSERT_TRUE(sym);
    EXPECT_EQ(sym->name_off, 0x05040302u);
    EXPECT_EQ(sym->info, 0x06);
    EXPECT_EQ(sym->other, 0x07);
    EXPECT_EQ(sym->shndx, 0x0908);
    EXPECT_EQ(sym->value, 0x11100f0e0d0c0b0aull);
    EXPECT_EQ(sym->size, 0x1918171615141312ull);

    // The relocation read at 16 has its addend in bytes 32 to 39, so this is the addend's top byte
    // and sets the sign.
    f[39] = 0xff; // a negative addend
    const std::optional<elf::Rela> rela = elf::relaAt(t, 16);
    ASSERT_TRUE(rela);
    EXPECT_EQ(rela->offset, 0x1817161514131211ull);
    // The info word's upper half is the symbol index and its lower half the type: bytes 24 to 27
    // give the type and 28 to 31 the symbol.
    EXPECT_EQ(rela->symbol(), 0x201f1e1du);
    EXPECT_EQ(rela->type(), 0x1c1b1a19u);
    EXPECT_LT(rela->addend, 0);

    // The 16-byte record at 48 ends with the data at 64, the last offset that fits.
    const std::optional<elf::Dyn> dyn = elf::dynAt(t, 48);
    ASSERT_TRUE(dyn);
    EXPECT_EQ(uint64_t(dyn->tag), 0x3837363534333231ull);

    EXPECT_FALSE(elf::dynAt(t, 49)) << "one byte past the data";
    EXPECT_FALSE(elf::symAt(t, 41));
    EXPECT_FALSE(elf::relaAt(t, ~0ull - 8)) << "an offset that wraps";
    EXPECT_TRUE(elf::bytesAt(t, 60, 4));
    EXPECT_FALSE(elf::bytesAt(t, 60, 5));
    // The result points into the caller's bytes and is not a copy.
    EXPECT_EQ(elf::bytesAt(t, 8, 4)->ptr, t.ptr + 8);
}

} // namespace
