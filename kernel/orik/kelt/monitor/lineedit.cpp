/*
 * Turns keys into edits of a fixed-size line and keeps a ring of past lines. feed takes one key,
 * updates the state and echoes what makes the terminal match. Replacing a line erases the old one
 * character by character, so len_ must still count what is on screen at that point.
 */
#include "kernel/orik/kelt/monitor/lineedit.hpp"

#include "lib/check.hpp"

namespace lineedit {

namespace {

constexpr Text ERASE = "\b \b";
constexpr Text NEWLINE = "\r\n";
constexpr Text CTRL_C_ECHO = "^C\r\n";

constexpr bool isPrintable(input::Key k) { return k >= 0x20 && k <= 0x7E; }

void copy(char* to, const char* from, uint32_t len) {
    for (uint32_t i = 0; i < len; ++i)
        to[i] = from[i];
}

} // namespace

Outcome Editor::feed(input::Key key, fmt::Sink echo) {
    const bool after_cr = after_cr_;
    // Updated before the early return, so one LF is swallowed per CR: CR LF LF is two Enters.
    after_cr_ = key == input::KEY_CR;
    // The LF of a CR LF pair: the Enter has been taken already.
    if (key == input::KEY_LF && after_cr)
        return Outcome::editing;
    // The line entered last stays readable until this next key.
    if (entered_) {
        // No erasing echo here: the terminal has already moved to a new line.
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
        if (isPrintable(key))
            add(static_cast<char>(key), echo);
        return Outcome::editing;
    }
}

Text Editor::history(uint32_t age) const {
    KCHECK(age < history_count_);
    // Adding HISTORY keeps the subtraction from going below zero: newest_ 2 and age 5 give (2 + 16
    // - 5) % 16 = slot 13.
    const uint32_t slot = (newest_ + HISTORY - age) % HISTORY;
    return Text(history_[slot], history_len_[slot]);
}

void Editor::add(char c, fmt::Sink echo) {
    if (len_ == LINE_CHARS) {
        // Backspace does not reset this, since the dropped characters cannot be brought back;
        // clear, Ctrl-C and Enter do.
        overflow_ = true;
        return;
    }
    line_[len_++] = c;
    echo(Text(&line_[len_ - 1], 1));
}

void Editor::eraseLast(fmt::Sink echo) {
    if (len_ == 0)
        return;
    --len_;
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
