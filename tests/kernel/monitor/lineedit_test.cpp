// The line editor: key sequences and the line, echo and history they leave.
#include "kernel/orik/kelt/monitor/lineedit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using input::Key;
using lineedit::Outcome;

constexpr Key UP = input::KEY_UP;
constexpr Key DOWN = input::KEY_DOWN;

// echoSink is handed over as a plain function with no state of its own, so the echo gathers here.
// feed clears it before the first key and copies it out after the last, which keeps one run's echo
// out of the next.
std::string echoed;
void echoSink(Text s) { echoed.append(s.ptr, s.len); }

// Bytes as a terminal sends them: each one key, 0x00 to 0xFF.
std::vector<Key> keys(const std::string& s) {
    std::vector<Key> k;
    // Going through unsigned char matters from 0x80 up: as a signed char, 0xE4 would be negative
    // and would not reach Key as 228.
    for (unsigned char c : s)
        k.push_back(c);
    return k;
}

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Fed {
    std::vector<Outcome> outcomes; // of every key that did not leave the line editing
    std::string line;
    std::string echo;
};

// Runs the keys through an editor the caller owns, so its line and history carry over to the next
// call while the echo starts afresh. The line is read after the last key: "ps\r\r" gives an empty
// one, though the first Enter left "ps".
Fed feed(lineedit::Editor& e, const std::vector<Key>& ks) {
    Fed f;
    echoed.clear();
    for (Key k : ks) {
        const Outcome o = e.feed(k, &echoSink);
        if (o != Outcome::editing)
            f.outcomes.push_back(o);
    }
    f.line = std::string(e.line().ptr, e.line().len);
    f.echo = echoed;
    return f;
}

// Index 0 is the newest entry, so the result reads from newest to oldest.
std::vector<std::string> history(const lineedit::Editor& e) {
    std::vector<std::string> h;
    for (uint32_t i = 0; i < e.historyCount(); ++i)
        h.emplace_back(e.history(i).ptr, e.history(i).len);
    return h;
}

TEST(LineEditor, KeySequencesGiveTheirLineEchoAndOutcome) {
    // The longest line Enter accepts. Clearing it echoes one backspace, blank, backspace group per
    // character; a character past the limit is not echoed, so it adds no group.
    const std::string full(lineedit::LINE_CHARS, 'a');
    std::string erase_full;
    for (uint32_t i = 0; i < lineedit::LINE_CHARS; ++i)
        erase_full += "\b \b";
    // A hex escape takes in every hex digit after it, so "\x7f" and "d" must stay separate
    // literals; written together they would be one escape.
    struct Case {
        const char* what;
        std::vector<Key> keys;
        std::vector<Outcome> outcomes;
        std::string line;
        std::string echo;
    } cases[] = {
        {"a command", keys("help\r"), {Outcome::entered}, "help", "help\r\n"},
        {"CR LF is one Enter", keys("ps\r\n"), {Outcome::entered}, "ps", "ps\r\n"},
        {"LF alone is Enter", keys("ps\n"), {Outcome::entered}, "ps", "ps\r\n"},
        {"CR CR is two", keys("ps\r\r"), {Outcome::entered, Outcome::entered}, "", "ps\r\n\r\n"},
        {"backspace and delete erase",
         keys("abc\b\x7f"
              "d"),
         {},
         "ad",
         "abc\b \b\b \bd"},
        {"erasing an empty line echoes nothing",
         keys("\b\x7f"
              "a"),
         {},
         "a",
         "a"},
        {"ctrl-u clears",
         keys("abc\x15"
              "d"),
         {},
         "d",
         "abc\b \b\b \b\b \bd"},
        {"ctrl-c abandons", keys("abc\x03"), {Outcome::abandoned}, "", "abc^C\r\n"},
        {"other control bytes and non-ASCII are dropped",
         keys("a\x01\t\x1b\x80"
              "b"),
         {},
         "ab",
         "ab"},
        {"the next key starts a new line", keys("ls\rx"), {Outcome::entered}, "x", "ls\r\nx"},
        {"a full line is entered", keys(full + "\r"), {Outcome::entered}, full, full + "\r\n"},
        {"one character more refuses the line at Enter",
         keys(full + "bc\r"),
         {Outcome::refused},
         "",
         full + "\r\n"},
        {"ctrl-u forgets the overflow",
         keys(full + "b\x15"
                     "x\r"),
         {Outcome::entered},
         "x",
         full + erase_full + "x\r\n"},
    };
    // A new editor for each row, since a half-typed line, the history or a preceding CR could
    // change what the next keys do.
    for (const Case& c : cases) {
        lineedit::Editor e;
        const Fed f = feed(e, c.keys);
        EXPECT_EQ(f.outcomes, c.outcomes) << c.what;
        EXPECT_EQ(f.line, c.line) << c.what;
        EXPECT_EQ(f.echo, c.echo) << c.what;
    }
}

TEST(LineEditor, Utf8CharactersAreTakenWholeAndErasedByTheirCells) {
    // A wide character fills two cells, so erasing it takes the backspace, blank, backspace group
    // twice. For "你a", Ctrl-U therefore echoes 2 + 1 = 3 groups.
    const std::string wide_erase = "\b \b\b \b";
    struct Case {
        const char* what;
        std::string typed;
        std::string line;
        std::string echo;
    } cases[] = {
        {"two wide characters", "echo 你好\r", "echo 你好", "echo 你好\r\n"},
        {"a wide character erases two cells", "a你\b", "a", "a你" + wide_erase},
        {"a narrow one erases one", "é\x7f", "", "é\b \b"},
        {"a four-byte character", "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
        {"an unfinished character is dropped by the next key", "\xE4\xBDx", "x", "x"},
        {"a stray continuation byte is dropped",
         "\x80\xBF"
         "a",
         "a", "a"},
        {"an overlong form is dropped",
         "\xC0\xAF\xE0\x80\xAF"
         "b",
         "b", "b"},
        {"a surrogate is dropped",
         "\xED\xA0\x80"
         "c",
         "c", "c"},
        {"past U+10FFFF is dropped",
         "\xF4\x90\x80\x80"
         "d",
         "d", "d"},
        {"ctrl-u clears wide characters by their cells", "你a\x15", "", "你a\b \b" + wide_erase},
    };
    for (const Case& c : cases) {
        lineedit::Editor e;
        const Fed f = feed(e, keys(c.typed));
        EXPECT_EQ(f.line, c.line) << c.what;
        EXPECT_EQ(f.echo, c.echo) << c.what;
    }
    // A character that would not fit whole is not cut: the line overflows.
    lineedit::Editor e;
    // LINE_CHARS - 1 bytes leave room for one more, and 你 needs three in UTF-8, so Enter must
    // refuse the line.
    const Fed f = feed(e, keys(std::string(lineedit::LINE_CHARS - 1, 'a') + "你\r"));
    EXPECT_EQ(f.outcomes, std::vector<Outcome>{Outcome::refused});
}

TEST(LineEditor, ArrowsStepThroughTheHistoryAndBackToTheDraft) {
    lineedit::Editor e;
    feed(e, keys("one\rtwo\r\rtwo\r"));
    // Empty lines and a repeat of the newest are not kept.
    EXPECT_EQ(history(e), (std::vector<std::string>{"two", "one"}));

    // The steps share one editor and depend on their order. A move to another entry echoes one
    // erase group per cell of the line shown, then the new text: two groups from "dr" to "two",
    // three from "one" to "two". The last step edits a recalled line, which adds "two!" and leaves
    // the entry "two" as it was.
    struct Step {
        std::vector<Key> keys;
        std::string line;
        std::string echo;
    } steps[] = {
        {keys("dr"), "dr", "dr"},
        {{UP}, "two", "\b \b\b \btwo"},
        {{UP}, "one", "\b \b\b \b\b \bone"},
        {{UP}, "one", ""}, // the oldest: nothing further back
        {{DOWN}, "two", "\b \b\b \b\b \btwo"},
        {{DOWN}, "dr", "\b \b\b \b\b \bdr"},
        {{DOWN}, "dr", ""}, // already at the draft
        {std::vector<Key>{UP} + keys("!\r"), "two!", "\b \b\b \btwo!\r\n"},
    };
    for (const Step& s : steps) {
        const Fed f = feed(e, s.keys);
        EXPECT_EQ(f.line, s.line) << s.line;
        EXPECT_EQ(f.echo, s.echo) << s.line;
    }
    EXPECT_EQ(history(e), (std::vector<std::string>{"two!", "two", "one"}));
}

TEST(LineEditor, TheHistoryKeepsTheNewestLines) {
    lineedit::Editor e;
    // With cmd4 as the oldest of twenty lines, 20 - 4 = 16 are kept, so this count and the names
    // below must change along with HISTORY.
    for (int i = 0; i < 20; ++i)
        feed(e, keys("cmd" + std::to_string(i) + "\r"));
    const std::vector<std::string> h = history(e);
    ASSERT_EQ(h.size(), lineedit::HISTORY);
    EXPECT_EQ(h.front(), "cmd19");
    EXPECT_EQ(h.back(), "cmd4");
    // Up from the newest to the oldest and one more.
    for (uint32_t i = 0; i <= lineedit::HISTORY; ++i)
        feed(e, {UP});
    EXPECT_EQ(std::string(e.line().ptr, e.line().len), "cmd4");
    // A refused line is not remembered.
    feed(e, {input::KEY_CTRL_U});
    // The recalled cmd4 has just been cleared, so these characters are the whole line and exceed
    // the limit by exactly one.
    feed(e, keys(std::string(lineedit::LINE_CHARS + 1, 'z') + "\r"));
    EXPECT_EQ(history(e).front(), "cmd19");
}

} // namespace
