// Little-endian numbers at any byte address, for the records of the firmware
// and of the boot protocol (UEFI file information, Limine requests in the
// kernel image). The ELF format's fields are read by the ELF reader's own
// reads (elf64::readU16, readU32, readU64 in lib/elf.hpp). x86-64 is
// little-endian, so each read is one unaligned load.
#pragma once

#include <stdint.h>

namespace le {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

inline uint16_t u16(const void* p) {
    uint16_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline uint32_t u32(const void* p) {
    uint32_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline uint64_t u64(const void* p) {
    uint64_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

} // namespace le
