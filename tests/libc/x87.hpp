// x87.hpp: an x87 long double made from its fields, for the tests that hand
// the library exact bit patterns.
#pragma once

#include <cstdint>
#include <cstring>

// The mantissa with its integer bit, the sign and 15-bit exponent field.
inline long double makeLong(uint64_t mantissa, unsigned sign_exponent) {
    long double v = 0;
    unsigned char raw[16] = {};
    std::memcpy(raw, &mantissa, 8);
    raw[8] = static_cast<unsigned char>(sign_exponent);
    raw[9] = static_cast<unsigned char>(sign_exponent >> 8);
    std::memcpy(&v, raw, 10);
    return v;
}
