// "A value, or nothing": the loader has no standard library, so it carries
// its own two-field optional.
#pragma once

#include <stdint.h>

namespace loader {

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

} // namespace loader
