/*
 * Checks a framebuffer description and runs a text console on it. Bytes pass through the
 * line-start watch and the UTF-8 decoder to put() or control(), and glyphs end in draw(). used_
 * and clean_ tie the parts together: they record which cells hold drawn text and which rows are
 * known to be background beyond it, so scrolling, clearing and drawing can skip pixels. Code that
 * paints or erases cells must keep both true.
 */
#include "kernel/orik/kelt/console/screen.hpp"

namespace screen {

namespace {

constexpr Text ALERT_PREFIX("[orik] PANIC");
constexpr uint32_t NO_MATCH = 0xFFFFFFFF;
constexpr uint32_t TAB_CELLS = 8;

// Each channel needs 1 to 16 bits that end inside the pixel: 5 bits at shift 11 end at bit 16,
// which just fits a 16-bit pixel. The limit of 16 also keeps the product in encode() within 32
// bits.
bool masksFit(const ColourMasks& m, uint32_t bits) {
    const uint8_t sizes[3] = {m.red_mask_size, m.green_mask_size, m.blue_mask_size};
    const uint8_t shifts[3] = {m.red_mask_shift, m.green_mask_shift, m.blue_mask_shift};
    for (int i = 0; i < 3; ++i)
        if (sizes[i] == 0 || sizes[i] > 16 || uint32_t(sizes[i]) + shifts[i] > bits)
            return false;
    return true;
}

// Size 5 at shift 11 gives 0x1F << 11 = 0xF800.
uint64_t maskOf(uint8_t size, uint8_t shift) { return ((uint64_t(1) << size) - 1) << shift; }

} // namespace

Text refusal(const loader_abi::Framebuffer& fb) {
    if (fb.width == 0 || fb.height == 0 || fb.pitch == 0)
        return "zero width, height or pitch";
    if (fb.bpp != 16 && fb.bpp != 24 && fb.bpp != 32)
        return "pixel size not 16, 24 or 32 bits";
    if (uint64_t(fb.width) * (fb.bpp / 8) > fb.pitch)
        return "pitch smaller than width x bytes per pixel";
    const ColourMasks& m = fb.masks;
    if (!masksFit(m, fb.bpp))
        return "a colour mask is empty or exceeds the pixel";
    const uint64_t r = maskOf(m.red_mask_size, m.red_mask_shift);
    const uint64_t g = maskOf(m.green_mask_size, m.green_mask_shift);
    const uint64_t b = maskOf(m.blue_mask_size, m.blue_mask_shift);
    if ((r & g) != 0 || (r & b) != 0 || (g & b) != 0)
        return "colour masks overlap";
    uint64_t end;
    if (fb.addr == 0 || __builtin_add_overflow(fb.addr, uint64_t(fb.height) * fb.pitch, &end))
        return "address zero or end overflows";
    // Ensures at least one column and one row, which the cursor and scroll arithmetic relies on.
    if (fb.width < font::NARROW || fb.height < font::HEIGHT)
        return "smaller than one glyph";
    return Text();
}

uint32_t Console::encode(Rgb c) const {
    const uint8_t v[3] = {c.r, c.g, c.b};
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
        // Scales 0..255 to 0..max, rounding to nearest: 0xE0 in a 5-bit channel is (224 * 31 +
        // 127) / 255 = 27.
        const uint32_t max = (uint32_t(1) << sizes_[i]) - 1;
        out |= ((v[i] * max + 127) / 255) << shifts_[i];
    }
    return out;
}

void Console::start(const loader_abi::Framebuffer& fb, uint8_t* pixels) {
    base_ = pixels;
    width_ = fb.width;
    height_ = fb.height;
    pitch_ = fb.pitch;
    bytes_ = fb.bpp / 8;
    sizes_[0] = fb.masks.red_mask_size;
    sizes_[1] = fb.masks.green_mask_size;
    sizes_[2] = fb.masks.blue_mask_size;
    shifts_[0] = fb.masks.red_mask_shift;
    shifts_[1] = fb.masks.green_mask_shift;
    shifts_[2] = fb.masks.blue_mask_shift;
    cols_ = fb.width / font::NARROW;
    rows_ = fb.height / font::HEIGHT;
    if (rows_ > MAX_ROWS)
        rows_ = MAX_ROWS;
    col_ = row_ = top_ = 0;
    need_ = 0;
    alert_ = false;
    matched_ = 0;
    fg_[0] = encode(TEXT);
    fg_[1] = encode(ALERT);
    bg_ = encode(BACKGROUND);
    for (int a = 0; a < 2; ++a)
        for (uint32_t bits = 0; bits < 256; ++bits)
            for (uint32_t pair = 0; pair < 4; ++pair) {
                // Each entry holds two pixels, the left one in the low half because a
                // little-endian store puts that half at the lower address. For bits 0x80 only the
                // left pixel of pair 0 has the text colour.
                const uint32_t left = (bits & (0x80u >> (2 * pair))) != 0 ? fg_[a] : bg_;
                const uint32_t right = (bits & (0x40u >> (2 * pair))) != 0 ? fg_[a] : bg_;
                runs_[a][bits][pair] = left | uint64_t(right) << 32;
            }
    for (uint32_t r = 0; r < rows_; ++r) {
        used_[r] = 0;
        // Old screen contents may still lie here, so glyphs must paint their whole cells until
        // clearSome() has finished the row.
        clean_[r] = false;
    }
    clear_row_ = clear_line_ = 0;
}

bool Console::clearSome() {
    if (base_ == nullptr || clear_row_ > rows_)
        return false;
    if (clear_row_ == rows_) { // the pixel lines below the last text row
        // Text rows may not fill the height: 600 pixel lines give 37 rows, or 592 lines, and the
        // last 8 are cleared here.
        const uint32_t y = rows_ * font::HEIGHT + clear_line_;
        if (y >= height_) {
            // Moves past rows_, so later calls return at the top.
            ++clear_row_;
            return false;
        }
        fill(base_ + uint64_t(y) * pitch_, width_);
        ++clear_line_;
        return true;
    }
    const uint32_t row = clear_row_;
    // Read afresh on each call, since text may be drawn between calls. If used_ shrinks meanwhile,
    // clearRow() or moveRow() has already painted the cells given up.
    const uint32_t from = used_[row] * font::NARROW;
    fill(base_ + (uint64_t(row) * font::HEIGHT + clear_line_) * pitch_ + uint64_t(from) * bytes_,
         width_ - from);
    if (++clear_line_ == font::HEIGHT) {
        // Set only after all pixel lines of the row are done; earlier, draw() could leave old
        // pixels showing.
        clean_[row] = true;
        clear_line_ = 0;
        ++clear_row_;
    }
    return true;
}

void Console::write(Text bytes) {
    if (base_ == nullptr)
        return;
    for (uint64_t i = 0; i < bytes.len; ++i) {
        const uint8_t b = static_cast<uint8_t>(bytes.ptr[i]);
        // Printable ASCII in the middle of a line: straight to its glyph.
        if (b >= 0x20 && b < 0x7F && need_ == 0 && matched_ == NO_MATCH && col_ < cols_) {
            // Same effect as byte() and put() for this case: with matched_ at NO_MATCH the watch
            // has nothing to do, no sequence is pending and the glyph needs no wrap.
            draw(font::GLYPHS[b - 0x20], col_, row_, alert_, clean_[row_] && col_ >= used_[row_]);
            if (++col_ > used_[row_])
                used_[row_] = static_cast<uint16_t>(col_);
            continue;
        }
        byte(b);
    }
}

void Console::byte(uint8_t b) {
    // Must see the byte before it is drawn, so that the byte completing the prefix already gets
    // the alert colour.
    watchLineStart(b);
    if (b < 0x80) {
        if (need_ != 0) { // a sequence cut short
            need_ = 0;
            put(font::REPLACEMENT);
        }
        if (b >= 0x20 && b != 0x7F)
            put(b);
        else
            control(b);
        return;
    }
    if (b < 0xC0) { // a continuation byte
        if (need_ == 0) {
            put(font::REPLACEMENT);
            return;
        }
        // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 3 << 6 | 0x29 =
        // 0xE9.
        code_ = code_ << 6 | (b & 0x3F);
        if (--need_ == 0) {
            // Rejects overlong forms, values beyond Unicode and surrogates. C0 80 decodes to 0,
            // below least_ = 0x80, and shows U+FFFD.
            const bool bad =
                code_ < least_ || code_ > 0x10FFFF || (code_ >= 0xD800 && code_ <= 0xDFFF);
            put(bad ? font::REPLACEMENT : code_);
        }
        return;
    }
    // A new lead byte ends the unfinished sequence, which shows as one U+FFFD, and then starts its
    // own.
    if (need_ != 0) {
        need_ = 0;
        put(font::REPLACEMENT);
    }
    if (b < 0xE0) {
        code_ = b & 0x1F;
        need_ = 1;
        least_ = 0x80;
    } else if (b < 0xF0) {
        code_ = b & 0x0F;
        need_ = 2;
        least_ = 0x800;
    } else if (b < 0xF8) {
        code_ = b & 0x07;
        need_ = 3;
        least_ = 0x10000;
    } else {
        put(font::REPLACEMENT);
    }
}

void Console::watchLineStart(uint8_t b) {
    if (b == '\n') {
        matched_ = 0;
        return;
    }
    if (matched_ == NO_MATCH)
        return;
    if (static_cast<char>(b) != ALERT_PREFIX[matched_]) {
        matched_ = NO_MATCH;
        return;
    }
    if (++matched_ < ALERT_PREFIX.len)
        return;
    // The prefix is drawn already: draw it again in the alert colour.
    alert_ = true;
    // Stops the matching until the next line feed. alert_ stays set until start(), so later lines
    // keep the colour.
    matched_ = NO_MATCH;
    // The prefix has 12 bytes and the last is not drawn yet, so the 11 cells left of the cursor
    // are repainted. The checks keep the column from going below zero and skip screens too narrow
    // for the prefix.
    if (row_ < rows_ && cols_ >= ALERT_PREFIX.len + 1 && col_ >= ALERT_PREFIX.len - 1)
        for (uint32_t i = 0; i + 1 < ALERT_PREFIX.len; ++i)
            draw(font::lookup(static_cast<uint8_t>(ALERT_PREFIX[i])),
                 col_ - (ALERT_PREFIX.len - 1) + i, row_, true, false);
}

void Console::control(uint8_t c) {
    switch (c) {
    case '\r':
        col_ = 0;
        break;
    case '\n':
        newLine();
        break;
    case '\t':
        // At least one space, then on to a multiple of eight: three from column 5, eight from
        // column 8.
        do
            put(' ');
        while (col_ % TAB_CELLS != 0 && col_ != 0);
        break;
    case '\b':
        if (col_ > 0)
            --col_;
        break;
    default:
        break;
    }
}

void Console::put(uint32_t code) {
    const font::Glyph& g = font::lookup(code);
    const uint32_t cells = g.wide ? 2 : 1;
    // Wraps only when the next glyph does not fit. With 80 columns, 80 narrow glyphs and a line
    // feed therefore advance one row, not two, and a wide glyph at column 79 moves to the next row
    // whole.
    if (col_ + cells > cols_)
        newLine();
    if (cells > cols_)
        return;
    // After a carriage return or backspace the cursor may stand on drawn cells, where the old
    // glyph must be painted over completely.
    draw(g, col_, row_, alert_, clean_[row_] && col_ >= used_[row_]);
    col_ += cells;
    if (col_ > used_[row_])
        used_[row_] = static_cast<uint16_t>(col_);
}

void Console::keepRowsAbove() {
    if (row_ + 2 <= rows() && row_ < rows())
        top_ = row_;
}

uint32_t Console::scrollStep() const {
    const uint32_t step = (rows() - top_) / 2;
    return step == 0 ? 1 : step;
}

void Console::newLine() {
    col_ = 0;
    if (row_ + 1 < rows()) {
        ++row_;
        clearRow(row_);
        return;
    }
    scroll();
}

// The text below the kept rows moves up by scrollStep() rows; the rows it
// leaves at the bottom are cleared and the cursor goes to the first of them.
void Console::scroll() {
    // With 48 rows and top_ = 1 the step is 23: rows 24 to 47 move to 1 to 24, rows 25 to 47 are
    // cleared and the cursor goes to row 25. Going upwards from top_ reads each row before it is
    // overwritten.
    const uint32_t step = scrollStep();
    for (uint32_t to = top_; to + step < rows(); ++to)
        moveRow(to + step, to);
    for (uint32_t r = rows() - step; r < rows(); ++r)
        clearRow(r);
    row_ = rows() - step;
}

// Row `from`'s drawn cells onto row `to`, whose cells beyond them are cleared.
// What lies beyond both stays: the row's `clean_` holds on.
void Console::moveRow(uint32_t from, uint32_t to) {
    const uint32_t cells = used_[from];
    const uint32_t stale = used_[to];
    if (cells == 0 && stale == 0)
        return;
    const uint8_t* src = base_ + uint64_t(from) * font::HEIGHT * pitch_;
    uint8_t* dst = base_ + uint64_t(to) * font::HEIGHT * pitch_;
    const uint64_t drawn = uint64_t(cells) * font::NARROW;
    for (uint32_t y = 0; y < font::HEIGHT; ++y, src += pitch_, dst += pitch_) {
        copy(dst, src, drawn);
        // Moving 10 cells onto a row with 30 copies 10 and clears the other 20.
        if (stale > cells)
            fill(dst + drawn * bytes_, uint64_t(stale - cells) * font::NARROW);
    }
    used_[to] = static_cast<uint16_t>(cells);
}

void Console::clearRow(uint32_t row) {
    const uint32_t cells = used_[row];
    if (cells == 0)
        return;
    used_[row] = 0;
    uint8_t* line = base_ + uint64_t(row) * font::HEIGHT * pitch_;
    for (uint32_t y = 0; y < font::HEIGHT; ++y, line += pitch_)
        fill(line, uint64_t(cells) * font::NARROW);
}

void Console::fill(uint8_t* at, uint64_t pixels) {
    if (bytes_ != 4) {
        for (uint64_t x = 0; x < pixels; ++x)
            pixel(at + x * bytes_, bg_);
        return;
    }
    const uint64_t two = bg_ | uint64_t(bg_) << 32;
    // One string instruction for the pairs of pixels: under instruction
    // counting it counts far less than a loop of stores.
    void* p = at;
    uint64_t n = pixels / 2;
    // The instruction leaves p just past the pairs, where an odd last pixel goes: 7 pixels are
    // three pairs and one.
    asm volatile("rep stosq" : "+D"(p), "+c"(n) : "a"(two) : "memory");
    if (pixels % 2 != 0)
        __builtin_memcpy(static_cast<uint8_t*>(p), &bg_, 4);
}

void Console::copy(uint8_t* to, const uint8_t* from, uint64_t pixels) {
    if (bytes_ != 4) {
        __builtin_memcpy(to, from, pixels * bytes_);
        return;
    }
    // Pairs of pixels by one string instruction, as in fill.
    void* d = to;
    const void* s = from;
    uint64_t n = pixels / 2;
    asm volatile("rep movsq" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    if (pixels % 2 != 0)
        __builtin_memcpy(d, s, 4);
}

void Console::pixel(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    // Writes only the pixel's own bytes, lowest first; a fourth byte in a 24-bit layout would land
    // in the next pixel.
    if (bytes_ >= 3)
        at[2] = static_cast<uint8_t>(value >> 16);
    if (bytes_ == 4)
        at[3] = static_cast<uint8_t>(value >> 24);
}

namespace {

// One pixel row of eight 32-bit pixels.
[[gnu::always_inline]] inline void putRun(uint8_t* at, const uint64_t (&run)[4]) {
    __builtin_memcpy(at, run, 32);
}

} // namespace

void Console::draw(const font::Glyph& g, uint32_t col, uint32_t row, bool alert, bool blank) {
    uint8_t* at =
        base_ + uint64_t(row) * font::HEIGHT * pitch_ + uint64_t(col) * font::NARROW * bytes_;
    if (bytes_ != 4) {
        drawSlow(g, at, alert);
        return;
    }
    const uint64_t(*runs)[4] = runs_[alert ? 1 : 0];
    if (g.wide) {
        // Wide glyphs take two table entries per pixel row, the second 32 bytes further right.
        // They ignore blank and paint both cells in full.
        for (uint32_t y = 0; y < font::HEIGHT; ++y, at += pitch_) {
            putRun(at, runs[g.bits[2 * y]]);
            putRun(at + 32, runs[g.bits[2 * y + 1]]);
        }
        return;
    }
    if (blank) { // the cell shows the background: its empty pixel rows may stay
        for (uint32_t y = 0; y < font::HEIGHT; ++y, at += pitch_)
            if (g.bits[y] != 0)
                putRun(at, runs[g.bits[y]]);
        return;
    }
#pragma clang loop unroll(full)
    for (uint32_t y = 0; y < font::HEIGHT; ++y)
        putRun(at + y * pitch_, runs[g.bits[y]]);
}

void Console::drawSlow(const font::Glyph& g, uint8_t* at, bool alert) {
    const uint32_t stride = g.wide ? 2 : 1;
    const uint32_t fg = fg_[alert ? 1 : 0];
    for (uint32_t y = 0; y < font::HEIGHT; ++y, at += pitch_)
        for (uint32_t x = 0; x < font::NARROW * stride; ++x) {
            // For a wide glyph, y = 3 and x = 10 select byte 3 * 2 + 1 = 7 and mask 0x80 >> 2 =
            // 0x20.
            const uint8_t bits = g.bits[y * stride + x / 8];
            pixel(at + x * bytes_, (bits & (0x80u >> (x % 8))) != 0 ? fg : bg_);
        }
}

} // namespace screen
