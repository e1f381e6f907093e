/*
 * Finds the glyph for a code point in the sorted table, by index for printable ASCII and by binary
 * search for the rest.
 */
#include "kernel/orik/kelt/console/font.hpp"

namespace font {

const Glyph GLYPHS[] = {
#include "font_glyphs.inc"
};
const uint32_t GLYPH_COUNT = sizeof(GLYPHS) / sizeof(GLYPHS[0]);

namespace {

constexpr uint32_t FIRST_ASCII = 0x20;
constexpr uint32_t LAST_ASCII = 0x7E;

const Glyph* find(uint32_t code) {
    uint32_t lo = 0;
    uint32_t hi = GLYPH_COUNT;
    // Ends with lo at the first code not below the wanted one, possibly GLYPH_COUNT, hence the
    // bound check.
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (GLYPHS[mid].code < code)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < GLYPH_COUNT && GLYPHS[lo].code == code ? &GLYPHS[lo] : nullptr;
}

} // namespace

const Glyph& lookup(uint32_t code) {
    if (code >= FIRST_ASCII && code <= LAST_ASCII)
        return GLYPHS[code - FIRST_ASCII];
    if (const Glyph* g = find(code))
        return *g;
    // The generator always puts U+FFFD in.
    return *find(REPLACEMENT);
}

} // namespace font
