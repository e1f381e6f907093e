// Little-endian numbers at any byte address: the one way every program and
// tool of the tree reads a multi-byte field of a file or a record (ELF
// images, dynamic-linking records, firmware structures). x86-64 is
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
