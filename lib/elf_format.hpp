// The ELF-64 names as the loader's kernel-image check still reads them:
// everything now lives in the reader (lib/elf.hpp), and readLe reads through
// lib/le.hpp. This header goes once that check reads through the reader.
#pragma once

#include <stdint.h>

#include "lib/elf.hpp"
#include "lib/le.hpp"

namespace elf {

// The `bytes`-byte (2, 4 or 8) little-endian number at `p`, at any
// alignment.
inline uint64_t readLe(const uint8_t* p, unsigned bytes) {
    if (bytes == 2)
        return le::u16(p);
    if (bytes == 4)
        return le::u32(p);
    return le::u64(p);
}

} // namespace elf
