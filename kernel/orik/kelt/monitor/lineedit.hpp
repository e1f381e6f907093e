// The monitor's line editor: keys in, one command line out, with the echo a
// terminal needs. Printable ASCII and well-formed UTF-8 characters are added
// and echoed (a character's bytes once it is whole; a malformed sequence is
// dropped); Backspace and Delete erase the last character, as many cells as
// a terminal gives it; Ctrl-U clears the line; Ctrl-C abandons it;
// Enter (CR, LF, or CR LF as one) ends it; the arrows up and down step
// through the last HISTORY lines entered. A line never grows past LINE_CHARS:
// what is typed beyond it is dropped, and Enter then refuses the whole line.
//
// The echo uses only what both the serial terminal and the screen console
// understand: the characters themselves, backspace and CR LF.
#pragma once

#include <stdint.h>

#include "hal/input/key.hpp"
#include "lib/fmt.hpp"
#include "lib/text.hpp"

namespace lineedit {

// Characters a command line holds.
constexpr uint32_t LINE_CHARS = 120;
// Lines the arrows reach back.
constexpr uint32_t HISTORY = 16;

// What a key did.
enum class Outcome : uint8_t {
    editing,   // the line goes on
    entered,   // Enter: line() holds the line
    abandoned, // Ctrl-C: the line is gone
    refused,   // Enter after more than LINE_CHARS characters: the line is gone
};

class Editor {
  public:
    // Applies `key`, writing its echo to `echo`.
    Outcome feed(input::Key key, fmt::Sink echo);

    // The line being edited, or the one just entered (until the next key).
    Text line() const { return Text(line_, len_); }

    // Lines in the history, and line `age` of it (0 = the newest).
    uint32_t historyCount() const { return history_count_; }
    Text history(uint32_t age) const;

  private:
    // A byte typed: printable ASCII, or part of a UTF-8 character.
    void addByte(input::Key key, fmt::Sink echo);
    // Adds one whole character's bytes, or marks the overflow.
    void add(Text character, fmt::Sink echo);
    void eraseLast(fmt::Sink echo);
    void clear(fmt::Sink echo);
    // Replaces the shown line with `text`.
    void show(Text text, fmt::Sink echo);
    void browse(bool older, fmt::Sink echo);
    Outcome enter(fmt::Sink echo);
    void remember();

    char line_[LINE_CHARS] = {};
    uint32_t len_ = 0;
    // Characters were dropped at the limit: the line is refused at Enter.
    bool overflow_ = false;
    // line_ holds the line entered last, to be cleared by the next key.
    bool entered_ = false;
    // The previous key was CR, so an LF now is the same Enter.
    bool after_cr_ = false;
    // A UTF-8 character being typed: its bytes so far, and how many are to come.
    char pending_[4] = {};
    uint32_t pending_len_ = 0;
    uint32_t pending_need_ = 0;

    char history_[HISTORY][LINE_CHARS] = {};
    uint32_t history_len_[HISTORY] = {};
    uint32_t history_count_ = 0;
    uint32_t newest_ = 0; // slot of the newest line
    // How far back the arrows have gone: 0 = the line being typed.
    uint32_t browsing_ = 0;
    // The line being typed when browsing began, to come back to.
    char draft_[LINE_CHARS] = {};
    uint32_t draft_len_ = 0;
};

} // namespace lineedit
