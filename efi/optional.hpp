// "A value, or nothing": the UEFI programs have no standard library, so the
// layer carries its own two-field optional, and the block of memory its
// allocations answer with.
#pragma once

#include <stdint.h>

namespace efi {

template <typename T>
struct Optional {
    bool present = false;
    T value{};

    static constexpr Optional none() { return Optional{}; }
    static constexpr Optional of(T v) { return Optional{true, v}; }
    constexpr explicit operator bool() const { return present; }
};

// A block of memory obtained from the firmware: its address and the size the
// caller asked for.
struct Block {
    uint64_t addr = 0;
    uint64_t len = 0;
};

} // namespace efi
