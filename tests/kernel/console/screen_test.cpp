#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/orik/kelt/console/font.hpp"
#include "kernel/orik/kelt/console/screen.hpp"

namespace {

constexpr uint8_t UNTOUCHED = 0xCC;

struct Layout {
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    uint16_t bpp;
    ColourMasks masks;
};

constexpr Layout BGRX{80, 48, 320, 32, {8, 16, 8, 8, 8, 0}};

loader_abi::Framebuffer framebufferOf(const Layout& l, uint64_t addr) {
    loader_abi::Framebuffer fb{};
    fb.addr = addr;
    fb.width = l.width;
    fb.height = l.height;
    fb.pitch = l.pitch;
    fb.bpp = l.bpp;
    fb.memory_model = 1;
    fb.masks = l.masks;
    return fb;
}

// A framebuffer in ordinary memory and a console drawing into it.
class Screen {
  public:
    // cleared: as after idle time has cleared the screen.
    explicit Screen(const Layout& l, bool cleared = true)
        : layout(l), memory(uint64_t(l.pitch) * l.height, UNTOUCHED),
          fb(framebufferOf(l, reinterpret_cast<uint64_t>(memory.data()))) {
        console = std::make_unique<screen::Console>();
        EXPECT_TRUE(screen::refusal(fb).empty());
        console->start(fb, memory.data());
        if (cleared)
            clearAll();
    }

    // What idle time does: clears the rest of what the screen showed before.
    // Returns the pixel lines cleared.
    uint32_t clearAll() {
        uint32_t lines = 0;
        while (console->clearSome())
            ++lines;
        return lines;
    }

    void write(const std::string& s) { console->write(Text(s.data(), s.size())); }

    uint32_t pixel(uint32_t x, uint32_t y) const {
        const uint8_t* p =
            memory.data() + uint64_t(y) * layout.pitch + uint64_t(x) * (layout.bpp / 8);
        uint32_t v = 0;
        for (uint32_t i = 0; i < layout.bpp / 8u; ++i)
            v |= uint32_t(p[i]) << (8 * i);
        return v;
    }

    // Whether the cell at (col, row) shows code's glyph in colour fg on the
    // background; a wide glyph covers this cell and the next.
    ::testing::AssertionResult shows(uint32_t code, uint32_t col, uint32_t row,
                                     screen::Rgb fg = screen::TEXT) const {
        const font::Glyph& g = font::lookup(code);
        const uint32_t w = g.wide ? 16 : 8;
        const uint32_t on = console->encode(fg);
        const uint32_t off = console->encode(screen::BACKGROUND);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const bool set = (g.bits[y * (w / 8) + x / 8] & (0x80 >> (x % 8))) != 0;
                const uint32_t got = pixel(col * 8 + x, row * 16 + y);
                if (got != (set ? on : off))
                    return ::testing::AssertionFailure()
                           << "U+" << std::hex << code << " at cell " << std::dec << col << ","
                           << row << ": pixel " << x << "," << y << " is " << std::hex << got;
            }
        return ::testing::AssertionSuccess();
    }

    bool blank(uint32_t col, uint32_t row) const { return shows(' ', col, row); }

    Layout layout;
    std::vector<uint8_t> memory;
    loader_abi::Framebuffer fb{};
    std::unique_ptr<screen::Console> console;
};

TEST(ScreenRefusal, BadDescriptionsAreRefusedWithAReason) {
    struct Case {
        const char* what;
        Layout layout;
        uint64_t addr;
        const char* reason; // nullptr: accepted
    };
    const Case cases[] = {
        {"good", BGRX, 0x1000, nullptr},
        {"zero width",
         {0, 48, 320, 32, {8, 16, 8, 8, 8, 0}},
         0x1000,
         "zero width, height or pitch"},
        {"zero height",
         {80, 0, 320, 32, {8, 16, 8, 8, 8, 0}},
         0x1000,
         "zero width, height or pitch"},
        {"zero pitch", {80, 48, 0, 32, {8, 16, 8, 8, 8, 0}}, 0x1000, "zero width, height or pitch"},
        {"pitch short",
         {80, 48, 319, 32, {8, 16, 8, 8, 8, 0}},
         0x1000,
         "pitch smaller than width x bytes per pixel"},
        {"odd bpp",
         {80, 48, 320, 12, {4, 8, 4, 4, 4, 0}},
         0x1000,
         "pixel size not 16, 24 or 32 bits"},
        {"masks overlap", {80, 48, 320, 32, {8, 16, 8, 12, 8, 0}}, 0x1000, "colour masks overlap"},
        {"mask past pixel",
         {80, 48, 320, 32, {8, 28, 8, 8, 8, 0}},
         0x1000,
         "a colour mask is empty or exceeds the pixel"},
        {"24-bit mask past pixel",
         {80, 48, 320, 24, {8, 24, 8, 8, 8, 0}},
         0x1000,
         "a colour mask is empty or exceeds the pixel"},
        {"empty mask",
         {80, 48, 320, 32, {0, 16, 8, 8, 8, 0}},
         0x1000,
         "a colour mask is empty or exceeds the pixel"},
        {"end overflows", BGRX, 0xFFFFFFFFFFFFF000, "address zero or end overflows"},
        {"address zero", BGRX, 0, "address zero or end overflows"},
        {"narrower than a glyph",
         {7, 48, 320, 32, {8, 16, 8, 8, 8, 0}},
         0x1000,
         "smaller than one glyph"},
    };
    for (const Case& c : cases) {
        const Text why = screen::refusal(framebufferOf(c.layout, c.addr));
        const std::string got(why.ptr == nullptr ? "" : std::string(why.ptr, why.len));
        EXPECT_EQ(got, c.reason == nullptr ? "" : c.reason) << c.what;
    }
}

TEST(ScreenFont, TheTableHasAsciiTheKernelsTextsAndTheReplacement) {
    EXPECT_EQ(font::lookup('A').code, uint32_t('A'));
    EXPECT_FALSE(font::lookup('A').wide);
    EXPECT_EQ(font::lookup(0x5F15).code, 0x5F15u); // 引, from "引导事实已收编"
    EXPECT_TRUE(font::lookup(0x5F15).wide);
    EXPECT_EQ(font::lookup(0x1F600).code, font::REPLACEMENT);
    EXPECT_EQ(font::lookup(0x07).code, font::REPLACEMENT);
    for (uint32_t i = 1; i < font::GLYPH_COUNT; ++i)
        ASSERT_LT(font::GLYPHS[i - 1].code, font::GLYPHS[i].code);
}

TEST(ScreenDraw, GlyphsLandInTheirCellsInEveryPixelLayout) {
    const Layout layouts[] = {
        BGRX,
        {80, 48, 352, 32, {8, 0, 8, 8, 8, 16}},     // RGBX, padded rows
        {83, 40, 340, 32, {10, 20, 10, 10, 10, 0}}, // 10-bit channels, width not a multiple of 8
        {81, 48, 250, 24, {8, 16, 8, 8, 8, 0}},     // 3-byte pixels
        {84, 33, 170, 16, {5, 11, 6, 5, 5, 0}},     // 565
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(::testing::Message()
                     << l.bpp << "bpp pitch " << l.pitch << " width " << l.width);
        Screen s(l);
        EXPECT_EQ(s.console->columns(), l.width / 8);
        EXPECT_EQ(s.console->rows(), l.height / 16);
        s.write("AB\r\nz");
        EXPECT_TRUE(s.shows('A', 0, 0));
        EXPECT_TRUE(s.shows('B', 1, 0));
        EXPECT_TRUE(s.shows('z', 0, 1));
        EXPECT_TRUE(s.blank(1, 1));
        // Past the last whole column the background, past the width nothing.
        const uint32_t bytes = l.bpp / 8;
        const uint32_t bg = s.console->encode(screen::BACKGROUND);
        for (uint32_t y = 0; y < l.height; ++y) {
            for (uint32_t x = l.width / 8 * 8; x < l.width; ++x)
                ASSERT_EQ(s.pixel(x, y), bg) << "x=" << x << " y=" << y;
            for (uint32_t x = l.width * bytes; x < l.pitch; ++x)
                ASSERT_EQ(s.memory[uint64_t(y) * l.pitch + x], UNTOUCHED)
                    << "byte " << x << " y=" << y;
        }
    }
}

TEST(ScreenDraw, ColoursFollowTheMasks) {
    struct Case {
        Layout layout;
        screen::Rgb colour;
        uint32_t value;
    };
    const Case cases[] = {
        {BGRX, {0x12, 0x34, 0x56}, 0x123456},
        {{80, 48, 320, 32, {8, 0, 8, 8, 8, 16}}, {0x12, 0x34, 0x56}, 0x563412},
        {{80, 48, 320, 32, {10, 20, 10, 10, 10, 0}}, {0xFF, 0x00, 0xFF}, 0x3FF003FF},
        {{80, 48, 320, 32, {10, 20, 10, 10, 10, 0}}, {0x80, 0x80, 0x80}, 0x20280A02},
        {{80, 48, 160, 16, {5, 11, 6, 5, 5, 0}}, {0xFF, 0xFF, 0x00}, 0xFFE0},
    };
    for (const Case& c : cases) {
        Screen s(c.layout);
        EXPECT_EQ(s.console->encode(c.colour), c.value) << std::hex << c.value;
    }
}

TEST(ScreenDraw, ControlCharacters) {
    Screen s(BGRX); // 10 columns, 3 rows
    s.write("A\tB");
    EXPECT_TRUE(s.shows('B', 8, 0));
    EXPECT_TRUE(s.blank(1, 0));
    s.write("\r\nXY\bZ");
    EXPECT_TRUE(s.shows('X', 0, 1));
    EXPECT_TRUE(s.shows('Z', 1, 1));
    s.write("\rQ");
    EXPECT_TRUE(s.shows('Q', 0, 1));
    EXPECT_TRUE(s.shows('Z', 1, 1));
    s.write("\r."); // its empty pixel rows wipe Q's
    EXPECT_TRUE(s.shows('.', 0, 1));
    s.write("\x07\x1b"); // other control bytes draw nothing
    EXPECT_EQ(s.console->column(), 1u);
}

// Whether row `row` shows `text` from its first cell and nothing after it.
::testing::AssertionResult rowShows(const Screen& s, uint32_t row, const std::string& text) {
    for (uint32_t col = 0; col < s.console->columns(); ++col) {
        const uint32_t code = col < text.size() ? static_cast<uint8_t>(text[col]) : ' ';
        ::testing::AssertionResult r = s.shows(code, col, row);
        if (!r)
            return r << " (row " << row << " should show '" << text << "')";
    }
    return ::testing::AssertionSuccess();
}

// Lines of different lengths, so that a row moved onto a longer one must
// clear the rest of it.
std::string lineText(uint32_t i) { return "L" + std::to_string(i) + std::string(i % 4, '-'); }

// A full screen scrolls up at the next new line, by half its rows: the newest
// line is always the lowest text, the rows above it hold the lines before it
// in order, and the rows below are blank; each jump brings the newest line
// back to the bottom row after that many more lines.
TEST(ScreenDraw, AFullScreenScrollsUpByHalfItsRows) {
    const Layout layouts[] = {
        {80, 96, 320, 32, {8, 16, 8, 8, 8, 0}},  // 6 rows
        {81, 104, 250, 24, {8, 16, 8, 8, 8, 0}}, // 3-byte pixels, 6 rows and 8 lines over
        {84, 96, 170, 16, {5, 11, 6, 5, 5, 0}},  // 565
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(::testing::Message() << l.bpp << "bpp");
        Screen s(l);
        const uint32_t rows = s.console->rows();
        ASSERT_EQ(rows, 6u);
        EXPECT_EQ(s.console->scrollStep(), 3u);
        for (uint32_t i = 0; i < 20; ++i) {
            if (i > 0)
                s.write("\r\n");
            s.write(lineText(i));
            const uint32_t row = s.console->row();
            ASSERT_EQ(row, i < rows ? i : rows - 3 + (i - rows) % 3) << "line " << i;
            for (uint32_t r = 0; r < rows; ++r)
                ASSERT_TRUE(rowShows(s, r, r <= row ? lineText(i - (row - r)) : ""))
                    << "after line " << i;
        }
        // Below the last whole row the background stays.
        for (uint32_t y = rows * 16; y < l.height; ++y)
            ASSERT_EQ(s.pixel(0, y), s.console->encode(screen::BACKGROUND));
    }
}

TEST(ScreenDraw, KeptRowsStayWhileTheRestScrolls) {
    Screen s({80, 80, 320, 32, {8, 16, 8, 8, 8, 0}}); // 5 rows
    s.write("Top\r\n");
    s.console->keepRowsAbove();
    EXPECT_EQ(s.console->scrollStep(), 2u); // half of the 4 below
    for (uint32_t i = 1; i <= 9; ++i)
        s.write((i > 1 ? "\r\n" : "") + lineText(i));
    // Lines 1 to 4 filled the rows below; 5, 7 and 9 each moved the text up
    // by two rows.
    EXPECT_TRUE(rowShows(s, 0, "Top"));
    EXPECT_TRUE(rowShows(s, 1, lineText(7)));
    EXPECT_TRUE(rowShows(s, 2, lineText(8)));
    EXPECT_TRUE(rowShows(s, 3, lineText(9)));
    EXPECT_TRUE(rowShows(s, 4, ""));
}

// A scroll before idle time has cleared the screen moves only what the rows
// drew: the old picture beyond a row's text stays where it was, for the
// clearing to find, and is never copied onto another row.
TEST(ScreenDraw, AScrollMovesTextNotWhatTheScreenShowedBefore) {
    Screen s({80, 48, 320, 32, {8, 16, 8, 8, 8, 0}}, false); // 3 rows, not cleared
    s.write("aaaa\r\nb\r\ncc\r\nd");                         // one scroll by one row
    EXPECT_TRUE(s.shows('b', 0, 0));
    EXPECT_TRUE(s.shows('c', 1, 1));
    EXPECT_TRUE(s.shows('d', 0, 2));
    EXPECT_TRUE(s.blank(1, 0)); // where row 0 had drawn "aaaa"
    EXPECT_TRUE(s.blank(3, 0));
    EXPECT_EQ(s.pixel(4 * 8, 0), 0xCCCCCCCCu) << "beyond every row's text: untouched";
    EXPECT_EQ(s.pixel(2 * 8, 16), 0xCCCCCCCCu);
    s.clearAll();
    EXPECT_TRUE(rowShows(s, 0, "b"));
    EXPECT_TRUE(rowShows(s, 1, "cc"));
    EXPECT_TRUE(rowShows(s, 2, "d"));
}

// A framebuffer taller than MAX_ROWS text rows uses MAX_ROWS of them; the
// scroll keeps within them and the row table.
TEST(ScreenDraw, ATallScreenScrollsWithinItsRowTable) {
    const uint32_t height = (screen::MAX_ROWS + 3) * 16;
    Screen s({16, height, 64, 32, {8, 16, 8, 8, 8, 0}}); // 2 columns
    const uint32_t rows = s.console->rows();
    ASSERT_EQ(rows, screen::MAX_ROWS);
    const uint32_t lines = rows + rows / 2; // one scroll, the bottom row full again
    for (uint32_t i = 0; i < lines; ++i)
        s.write(std::string(i > 0 ? "\r\n" : "") + static_cast<char>('a' + i % 26));
    EXPECT_EQ(s.console->row(), rows - 1);
    EXPECT_TRUE(s.shows('a' + (lines - 1) % 26, 0, rows - 1));
    EXPECT_TRUE(s.shows('a' + (lines - rows) % 26, 0, 0));
    EXPECT_EQ(s.pixel(0, rows * 16), s.console->encode(screen::BACKGROUND));
}

TEST(ScreenDraw, Utf8IsDecodedAndBadSequencesShowTheReplacement) {
    constexpr uint32_t R = font::REPLACEMENT;
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<uint32_t> codes; // one per glyph, in cell order
    };
    const std::vector<Case> cases = {
        {"two wide glyphs", "\xE5\xBC\x95\xE5\xAF\xBC", {0x5F15, 0x5BFC}},
        {"two-byte sequence", "\xC3\x97!", {0xD7, '!'}},
        {"truncated by ASCII",
         "\xE5\xBC"
         "A",
         {R, 'A'}},
        {"truncated by a lead byte", "\xE5\xC3\x97", {R, 0xD7}},
        {"stray continuation",
         "\x80"
         "A",
         {R, 'A'}},
        {"overlong two-byte", "\xC0\x80", {R}},
        {"overlong three-byte",
         "\xE0\x80\xAF"
         "A",
         {R, 'A'}},
        {"overlong four-byte", "\xF0\x80\x80\xAF", {R}},
        {"surrogate", "\xED\xA0\x80", {R}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {R}},
        {"invalid lead",
         "\xFF"
         "A",
         {R, 'A'}},
        {"not in the font", "\xF0\x9F\x98\x80", {R}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s({160, 32, 640, 32, {8, 16, 8, 8, 8, 0}});
        s.write(c.bytes);
        uint32_t col = 0;
        for (uint32_t code : c.codes) {
            EXPECT_TRUE(s.shows(code, col, 0));
            col += font::lookup(code).wide ? 2 : 1;
        }
        EXPECT_EQ(s.console->column(), col);
    }
}

TEST(ScreenDraw, AWideGlyphThatDoesNotFitWrapsWhole) {
    Screen s(BGRX); // 10 columns
    s.write("123456789\xE5\xBC\x95");
    EXPECT_TRUE(s.shows('9', 8, 0));
    EXPECT_TRUE(s.blank(9, 0));
    EXPECT_TRUE(s.shows(0x5F15, 0, 1));
    EXPECT_EQ(s.console->column(), 2u);
}

TEST(ScreenDraw, AWideGlyphEndingAtTheRightEdgeStaysOnItsRow) {
    Screen s(BGRX); // 10 columns
    s.write("12345678\xE5\xBC\x95");
    EXPECT_TRUE(s.shows('8', 7, 0));
    EXPECT_TRUE(s.shows(0x5F15, 8, 0));
    EXPECT_EQ(s.console->column(), 10u);
    // The row is full: what follows starts the next one.
    s.write("x");
    EXPECT_TRUE(s.shows('x', 0, 1));
    EXPECT_TRUE(s.blank(1, 1));
}

// A screen taller than the rows the console keeps track of: the text stays in
// the first MAX_ROWS rows and scrolls there; the pixel lines below them are
// only cleared.
TEST(ScreenDraw, ATallerScreenThanTheRowTablesUsesOnlyTheirRows) {
    constexpr uint32_t ROWS = screen::MAX_ROWS + 88;
    Screen s({16, ROWS * 16 + 8, 64, 32, {8, 16, 8, 8, 8, 0}});
    EXPECT_EQ(s.console->rows(), screen::MAX_ROWS);
    for (uint32_t i = 0; i < ROWS; ++i)
        s.write("x\r\n");
    // ROWS lines from the top: the screen scrolled within its MAX_ROWS rows,
    // the last line just above the cursor.
    ASSERT_GT(s.console->row(), 0u);
    EXPECT_LT(s.console->row(), screen::MAX_ROWS);
    EXPECT_TRUE(s.shows('x', 0, s.console->row() - 1));
    EXPECT_TRUE(s.shows('x', 0, 0));
    const uint32_t bg = s.console->encode(screen::BACKGROUND);
    for (uint32_t y = screen::MAX_ROWS * 16; y < s.layout.height; ++y)
        for (uint32_t x = 0; x < s.layout.width; ++x)
            ASSERT_EQ(s.pixel(x, y), bg) << x << "," << y;
}

TEST(ScreenDraw, APanicLineAndWhatFollowsStandOut) {
    Screen s({400, 64, 1600, 32, {8, 16, 8, 8, 8, 0}});
    s.write("[orik] ok\r\n[orik] PA");
    s.write("NIC: exception\r\n[orik]   vector=6");
    EXPECT_TRUE(s.shows('o', 7, 0));
    for (uint32_t col = 0; col < 12; ++col)
        EXPECT_TRUE(s.shows(static_cast<uint8_t>("[orik] PANIC"[col]), col, 1, screen::ALERT));
    EXPECT_TRUE(s.shows('x', 15, 1, screen::ALERT));
    EXPECT_TRUE(s.shows('v', 9, 2, screen::ALERT));
}

// Before idle time clears the screen, a glyph paints its whole cell; the
// clearing then goes around what was drawn, a pixel line at a time, to the
// last pixel of the width and height (a remainder narrower than a cell or
// lower than a row included), and what is drawn meanwhile stays.
TEST(ScreenDraw, WhatTheScreenShowedBeforeIsClearedAroundTheText) {
    // 84 x 40 pixels: 10 columns and 2 rows, with 4 pixels and 8 lines over.
    Screen s({84, 40, 400, 32, {8, 16, 8, 8, 8, 0}}, false);
    const uint32_t bg = s.console->encode(screen::BACKGROUND);
    s.write("A."); // '.' has empty pixel rows: they must be painted too
    EXPECT_TRUE(s.shows('A', 0, 0));
    EXPECT_TRUE(s.shows('.', 1, 0));
    EXPECT_EQ(s.pixel(16, 0), 0xCCCCCCCCu) << "nothing cleared yet";
    EXPECT_EQ(s.pixel(83, 39), 0xCCCCCCCCu);
    // Half of the first row, then a line drawn into it and the next row.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(s.console->clearSome());
    s.write("BC\r\nD");
    EXPECT_EQ(s.clearAll(), 8u + 16u + 8u);
    EXPECT_FALSE(s.console->clearSome());
    EXPECT_TRUE(s.shows('A', 0, 0));
    EXPECT_TRUE(s.shows('.', 1, 0));
    EXPECT_TRUE(s.shows('B', 2, 0));
    EXPECT_TRUE(s.shows('C', 3, 0));
    EXPECT_TRUE(s.shows('D', 0, 1));
    for (uint32_t col : {4u, 9u})
        EXPECT_TRUE(s.blank(col, 0));
    EXPECT_TRUE(s.blank(1, 1));
    for (const auto& [x, y] : {std::pair{80u, 0u}, {83u, 31u}, {0u, 32u}, {83u, 39u}})
        EXPECT_EQ(s.pixel(x, y), bg) << x << "," << y;
    // A cleared row: a cell drawn for the first time skips its empty pixel
    // rows, which already show the background.
    s.write("E");
    EXPECT_TRUE(s.shows('E', 1, 1));
}

TEST(ScreenDraw, NothingHappensBeforeStart) {
    screen::Console idle;
    idle.write("text");
    EXPECT_FALSE(idle.active());
}

} // namespace
