// The screen console's glyphs, generated at build time from GNU Unifont
// (cmake/gen_font.cmake): printable ASCII, every code point the kernel's
// sources spell, and U+FFFD, which stands in for every other one.
#pragma once

#include <stdint.h>

namespace font {

constexpr uint32_t HEIGHT = 16;
constexpr uint32_t NARROW = 8; // pixels; a wide glyph is twice as wide
constexpr uint32_t REPLACEMENT = 0xFFFD;

struct Glyph {
    uint32_t code;
    bool wide;
    // Row by row, the leftmost pixel in the top bit: one byte a row when
    // narrow, two when wide.
    uint8_t bits[32];
};

// Sorted by code; printable ASCII first, in order.
extern const Glyph GLYPHS[];
extern const uint32_t GLYPH_COUNT;

// The glyph for a code point, U+FFFD's when the font has none.
const Glyph& lookup(uint32_t code);

} // namespace font
