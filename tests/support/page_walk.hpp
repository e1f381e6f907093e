// Reads a four-level page-table tree the way the processor would, for checks.
#pragma once

#include <cstdint>
#include <optional>

namespace page_walk {

// The leaf entry for `va`, or nothing when a level is not present. Every
// non-leaf entry met must be exactly (table address | 0x3).
inline std::optional<uint64_t> leaf(uint64_t root, uint64_t va, bool* bad_table_entry = nullptr) {
    uint64_t table = root;
    for (int shift = 39; shift >= 12; shift -= 9) {
        uint64_t entry = reinterpret_cast<const uint64_t*>(table)[(va >> shift) & 511];
        if ((entry & 1) == 0)
            return std::nullopt;
        if (shift == 12)
            return entry;
        if ((entry & ~0x000FFFFFFFFFF000ull) != 0x3 && bad_table_entry != nullptr)
            *bad_table_entry = true;
        table = entry & 0x000FFFFFFFFFF000ull;
    }
    return std::nullopt;
}

} // namespace page_walk
