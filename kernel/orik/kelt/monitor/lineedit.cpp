#include "kernel/orik/kelt/monitor/lineedit.hpp"

#include "lib/check.hpp"

namespace lineedit {

namespace {

constexpr Text ERASE = "\b \b";
constexpr Text NEWLINE = "\r\n";
constexpr Text CTRL_C_ECHO = "^C\r\n";

constexpr bool isPrintable(input::Key k) { return k >= 0x20 && k <= 0x7E; }

// UTF-8 (RFC 3629): the bytes that follow a lead byte, or 0 for a byte that
// cannot start a character (a continuation byte, an overlong lead C0/C1,
// F5 and up).
constexpr uint32_t continuationsAfter(input::Key k) {
    if (k >= 0xC2 && k <= 0xDF)
        return 1;
    if (k >= 0xE0 && k <= 0xEF)
        return 2;
    if (k >= 0xF0 && k <= 0xF4)
        return 3;
    return 0;
}

constexpr bool isContinuation(input::Key k) { return k >= 0x80 && k <= 0xBF; }

// The second byte's narrower ranges after four leads: no overlong form, no
// surrogate, nothing past U+10FFFF.
constexpr bool fitsAfterLead(uint8_t lead, input::Key second) {
    switch (lead) {
    case 0xE0:
        return second >= 0xA0;
    case 0xED:
        return second <= 0x9F;
    case 0xF0:
        return second >= 0x90;
    case 0xF4:
        return second <= 0x8F;
    default:
        return true;
    }
}

// The terminal cells a code point takes: two for the East Asian wide and
// full-width ranges (Hangul Jamo, CJK, Hangul syllables, compatibility
// ideographs, full-width forms, the supplementary ideographic planes), one
// for every other.
constexpr uint32_t cellsOf(uint32_t code) {
    constexpr struct {
        uint32_t first, last;
    } WIDE[] = {{0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},
                {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
                {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x20000, 0x3FFFD}};
    for (const auto& r : WIDE)
        if (code >= r.first && code <= r.last)
            return 2;
    return 1;
}

// The code point of one well-formed UTF-8 character.
uint32_t decode(const char* bytes, uint32_t len) {
    const auto lead = static_cast<uint8_t>(bytes[0]);
    uint32_t code = len == 1 ? lead : lead & (0x7F >> len);
    for (uint32_t i = 1; i < len; ++i)
        code = code << 6 | (static_cast<uint8_t>(bytes[i]) & 0x3F);
    return code;
}

void copy(char* to, const char* from, uint32_t len) {
    for (uint32_t i = 0; i < len; ++i)
        to[i] = from[i];
}

} // namespace

Outcome Editor::feed(input::Key key, fmt::Sink echo) {
    const bool after_cr = after_cr_;
    after_cr_ = key == input::KEY_CR;
    // The LF of a CR LF pair: the Enter has been taken already.
    if (key == input::KEY_LF && after_cr)
        return Outcome::editing;
    // A character in progress ends with its last continuation byte; any
    // other key drops it, and is then taken on its own.
    if (pending_need_ > 0 &&
        (!isContinuation(key) ||
         (pending_len_ == 1 && !fitsAfterLead(static_cast<uint8_t>(pending_[0]), key))))
        pending_need_ = 0;
    // The line entered last stays readable until this next key.
    if (entered_) {
        len_ = 0;
        entered_ = false;
    }
    switch (key) {
    case input::KEY_CR:
    case input::KEY_LF:
        return enter(echo);
    case input::KEY_BACKSPACE:
    case input::KEY_DELETE:
        eraseLast(echo);
        return Outcome::editing;
    case input::KEY_CTRL_U:
        clear(echo);
        return Outcome::editing;
    case input::KEY_CTRL_C:
        len_ = 0;
        overflow_ = false;
        browsing_ = 0;
        echo(CTRL_C_ECHO);
        return Outcome::abandoned;
    case input::KEY_UP:
    case input::KEY_DOWN:
        browse(key == input::KEY_UP, echo);
        return Outcome::editing;
    default:
        addByte(key, echo);
        return Outcome::editing;
    }
}

void Editor::addByte(input::Key key, fmt::Sink echo) {
    if (pending_need_ > 0) {
        pending_[pending_len_++] = static_cast<char>(key);
        if (--pending_need_ == 0)
            add(Text(pending_, pending_len_), echo);
        return;
    }
    if (isPrintable(key)) {
        const char c = static_cast<char>(key);
        add(Text(&c, 1), echo);
    } else if (const uint32_t need = continuationsAfter(key); need > 0) {
        pending_[0] = static_cast<char>(key);
        pending_len_ = 1;
        pending_need_ = need;
    }
}

Text Editor::history(uint32_t age) const {
    KCHECK(age < history_count_);
    // Adding HISTORY keeps the subtraction from going below zero: newest_ 2 and age 5 give (2 + 16
    // - 5) % 16 = slot 13.
    const uint32_t slot = (newest_ + HISTORY - age) % HISTORY;
    return Text(history_[slot], history_len_[slot]);
}

void Editor::add(Text character, fmt::Sink echo) {
    if (len_ + character.len > LINE_CHARS) {
        overflow_ = true;
        return;
    }
    copy(line_ + len_, character.ptr, static_cast<uint32_t>(character.len));
    len_ += static_cast<uint32_t>(character.len);
    echo(character);
}

void Editor::eraseLast(fmt::Sink echo) {
    if (len_ == 0)
        return;
    // The whole of the last character: its continuation bytes and its lead.
    uint32_t start = len_ - 1;
    while (start > 0 && isContinuation(static_cast<uint8_t>(line_[start])))
        --start;
    const uint32_t cells = cellsOf(decode(line_ + start, len_ - start));
    len_ = start;
    for (uint32_t i = 0; i < cells; ++i)
        echo(ERASE);
}

void Editor::clear(fmt::Sink echo) {
    while (len_ > 0)
        eraseLast(echo);
    overflow_ = false;
}

void Editor::show(Text text, fmt::Sink echo) {
    clear(echo);
    KCHECK(text.len <= LINE_CHARS);
    copy(line_, text.ptr, static_cast<uint32_t>(text.len));
    len_ = static_cast<uint32_t>(text.len);
    if (len_ > 0)
        echo(line());
}

void Editor::browse(bool older, fmt::Sink echo) {
    if (older) {
        if (browsing_ == history_count_)
            return;
        // Saved on the first step up alone; on later steps line_ holds a history line, which would
        // overwrite the draft.
        if (browsing_ == 0) {
            copy(draft_, line_, len_);
            draft_len_ = len_;
        }
        ++browsing_;
        // browsing_ is one more than the age shown, because 0 stands for the draft.
        show(history(browsing_ - 1), echo);
        return;
    }
    if (browsing_ == 0)
        return;
    --browsing_;
    show(browsing_ == 0 ? Text(draft_, draft_len_) : history(browsing_ - 1), echo);
}

Outcome Editor::enter(fmt::Sink echo) {
    echo(NEWLINE);
    browsing_ = 0;
    if (overflow_) {
        len_ = 0;
        overflow_ = false;
        return Outcome::refused;
    }
    remember();
    entered_ = true;
    return Outcome::entered;
}

void Editor::remember() {
    // Only a repeat of the newest line is skipped; one matching an older line is stored again.
    if (len_ == 0 || (history_count_ > 0 && history(0) == line()))
        return;
    // The first line goes to slot 0. Once 16 are held, the slot after the newest is the oldest,
    // which is overwritten.
    newest_ = history_count_ == 0 ? 0 : (newest_ + 1) % HISTORY;
    copy(history_[newest_], line_, len_);
    history_len_[newest_] = len_;
    if (history_count_ < HISTORY)
        ++history_count_;
}

} // namespace lineedit
