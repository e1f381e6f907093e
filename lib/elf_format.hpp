// The ELF64 file format as both programs read it (System V ABI, ELF-64 object
// file format; x86-64 psABI): field offsets of the headers, record sizes and
// the constants checked, and a little-endian load at any byte offset. The
// loader checks the kernel image with these; the kernel reads programs and
// libraries with them.
#pragma once

#include <stdint.h>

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

// Sizes of the records in the file.
constexpr uint64_t EHDR_SIZE = 64;
constexpr uint64_t PHDR_SIZE = 56;
constexpr uint64_t SHDR_SIZE = 64;

constexpr uint8_t ELFCLASS64 = 2;
constexpr uint16_t ET_EXEC = 2; // fixed-address executable
constexpr uint16_t ET_DYN = 3;  // shared object or position-independent executable
constexpr uint16_t EM_X86_64 = 62;
constexpr uint32_t PT_LOAD = 1;
constexpr uint32_t PT_DYNAMIC = 2;
constexpr uint32_t PF_X = 1;
constexpr uint32_t PF_W = 2;

// The `bytes`-byte little-endian number at `p` (1 to 8 bytes), at any
// alignment.
constexpr uint64_t readLe(const uint8_t* p, unsigned bytes) {
    uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    return v;
}

} // namespace elf
