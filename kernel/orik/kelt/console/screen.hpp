// A text console drawn straight into a linear framebuffer: UTF-8 decoded,
// glyphs from the generated Unifont table (wide ones take two cells), CR, LF,
// tab and backspace; the pixel layout comes from the reported channel masks.
// Once a new line finds the screen full, the text scrolls up, a jump of half
// the scrolling rows at a time: copying pixel rows costs about the same for a
// jump of one row as for one of many, so a larger jump is paid for by fewer
// of them. Only the cells each row has drawn are copied or cleared. What the
// screen showed before start is cleared later, a pixel line at a time, by
// whoever has time for it (clearSome); until then a glyph paints its whole
// cell. Portable: the host tests draw into ordinary memory.
#pragma once

#include <stdint.h>

#include "boot/handoff/loader_abi.hpp"
#include "kernel/orik/kelt/console/font.hpp"
#include "lib/text.hpp"

namespace screen {

struct Rgb {
    uint8_t r;
    uint8_t g;
    uint8_t b;
};

constexpr Rgb TEXT{0xE0, 0xE0, 0xE0};
constexpr Rgb BACKGROUND{0x00, 0x00, 0x10};
// A PANIC line and everything after it (the exception dump).
constexpr Rgb ALERT{0xFF, 0x50, 0x40};

// The most text rows kept track of; a taller screen leaves the rest unused.
constexpr uint32_t MAX_ROWS = 512;

// Why a framebuffer cannot carry the console, or the empty text when it can.
// fb.addr is where the kernel reaches the first pixel.
Text refusal(const loader_abi::Framebuffer& fb);

class Console {
  public:
    // Takes over the framebuffer (which refusal() accepted), whose first
    // pixel is at pixels. Nothing is cleared yet.
    void start(const loader_abi::Framebuffer& fb, uint8_t* pixels);
    // Clears one pixel line of what the screen showed before start, around
    // what has been drawn since; false once nothing of it is left (or the
    // console is not running).
    bool clearSome();
    bool active() const { return base_ != nullptr; }
    void write(Text bytes);
    // Keeps the rows above the cursor's: from now on the text scrolls below
    // them. Needs two rows below; without them it does nothing.
    void keepRowsAbove();
    // The rows a scroll moves the text up by: half of those that scroll (the
    // rows from the first kept one down), at least one.
    uint32_t scrollStep() const;

    uint32_t columns() const { return cols_; }
    uint32_t rows() const { return rows_; }
    uint32_t column() const { return col_; }
    uint32_t row() const { return row_; }
    // What pixel value a colour has in this framebuffer's layout.
    uint32_t encode(Rgb c) const;

  private:
    void byte(uint8_t b);
    void put(uint32_t code);
    void control(uint8_t c);
    void newLine();
    void scroll();
    void moveRow(uint32_t from, uint32_t to);
    void clearRow(uint32_t row);
    void fill(uint8_t* at, uint64_t pixels);
    void copy(uint8_t* to, const uint8_t* from, uint64_t pixels);
    // blank: the cell shows only the background, so empty rows are skipped.
    void draw(const font::Glyph& g, uint32_t col, uint32_t row, bool alert, bool blank);
    void drawSlow(const font::Glyph& g, uint8_t* at, bool alert);
    void pixel(uint8_t* at, uint32_t value);
    void watchLineStart(uint8_t b);

    uint8_t* base_ = nullptr;
    uint32_t width_ = 0; // pixels
    uint32_t height_ = 0;
    uint32_t pitch_ = 0;
    uint32_t bytes_ = 0; // per pixel
    uint8_t sizes_[3] = {};
    uint8_t shifts_[3] = {};
    uint32_t cols_ = 0;
    uint32_t rows_ = 0;
    uint32_t col_ = 0;
    uint32_t row_ = 0;
    uint32_t top_ = 0;             // the first row that scrolls
    uint16_t used_[MAX_ROWS] = {}; // cells drawn in each row since it was cleared
    // The row shows the background beyond its used cells (clearSome has
    // been through it).
    bool clean_[MAX_ROWS] = {};
    // Where clearSome goes on: a text row (rows_: the pixel lines below the
    // last one) and a pixel line in it.
    uint32_t clear_row_ = 0;
    uint32_t clear_line_ = 0;

    uint32_t fg_[2] = {};
    uint32_t bg_ = 0;
    // 32-bit pixels: the eight pixels of each byte of a glyph row, per colour.
    uint64_t runs_[2][256][4] = {};

    // UTF-8 decoding
    uint32_t code_ = 0;
    uint32_t least_ = 0; // the smallest code point the sequence may encode
    uint8_t need_ = 0;   // continuation bytes still to come

    // The alert colour starts at a line beginning "[orik] PANIC".
    bool alert_ = false;
    uint32_t matched_ = 0; // bytes of that prefix seen at the line's start
};

} // namespace screen
