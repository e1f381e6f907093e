// The command parser and table: words, numbers, and what a line that names
// no command or uses one wrongly prints.
#include "kernel/orik/kelt/monitor/cmdline.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fakes/fake_hw.hpp"

namespace {

// Text carries a length, so a word cut from the middle of a line has no terminator to rely on.
std::string str(Text t) { return std::string(t.ptr, t.len); }
Text text(const std::string& s) { return Text(s.data(), s.size()); }

std::string executed(const std::string& line) {
    // Starts from an empty serial capture, so the result holds the output of this line alone.
    fake::reset();
    cmdline::execute(text(line));
    return fake::hw().serial();
}

TEST(CommandLine, LinesSplitIntoWordsAndARest) {
    struct Case {
        std::string line;
        std::vector<std::string> words;
        // Set when the line has more words than the four that are kept.
        bool more;
        // Everything from the second word on, exactly as typed: blanks between words and at the
        // end survive, as do words beyond the fourth.
        std::string rest;
    } cases[] = {
        {"", {}, false, ""},
        {"  \t ", {}, false, ""},
        {"ps", {"ps"}, false, ""},
        {"  x\t0x1000  16 ", {"x", "0x1000", "16"}, false, "0x1000  16 "},
        {"echo  two  blanks", {"echo", "two", "blanks"}, false, "two  blanks"},
        {"a b c d", {"a", "b", "c", "d"}, false, "b c d"},
        {"a b c d e f", {"a", "b", "c", "d"}, true, "b c d e f"},
    };
    for (const Case& c : cases) {
        const cmdparse::Args a = cmdparse::split(text(c.line));
        std::vector<std::string> words;
        // Only the first count entries of word are filled.
        for (uint32_t i = 0; i < a.count; ++i)
            words.push_back(str(a.word[i]));
        EXPECT_EQ(words, c.words) << c.line;
        EXPECT_EQ(a.more, c.more) << c.line;
        EXPECT_EQ(str(a.rest), c.rest) << c.line;
    }
}

TEST(CommandLine, NumbersAreDecimalOrHexAndNeverWrap) {
    struct Case {
        std::string word;
        // Nothing means the word was refused as a whole; "12a" does not become 12. The largest
        // accepted value is 2^64 - 1, and one more, 18446744073709551616, is refused instead of
        // wrapping to 0. Hex digits need the 0x or 0X prefix, so "ff" is no number.
        std::optional<uint64_t> want;
    } cases[] = {
        {"0", 0},
        {"4096", 4096},
        {"0x1F", 0x1F},
        {"0Xff", 0xFF},
        {"0xffffffff80000000", 0xffffffff80000000ull},
        {"18446744073709551615", UINT64_MAX},
        {"0xffffffffffffffff", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"0x10000000000000000", std::nullopt},
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"12a", std::nullopt},
        {"ff", std::nullopt},
        {"-1", std::nullopt},
        {"0x1g", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cmdparse::number(text(c.word)), c.want) << c.word;
}

TEST(CommandLine, UnknownNamesAndWrongUsesSaySo) {
    struct Case {
        std::string line;
        // A blank line prints nothing, and names are matched with their case, so "PS" is unknown.
        // Too few words, too many words and a word that is not a number all get the same usage
        // line. echo prints the rest of the line, so the limit of four words does not cut it
        // short.
        std::string out;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"bogus", "unknown command: bogus (help lists the commands)\r\n"},
        {"PS", "unknown command: PS (help lists the commands)\r\n"},
        {"ps now", "usage: ps\r\n"},
        {"cat", "usage: cat PATH\r\n"},
        {"cat a b", "usage: cat PATH\r\n"},
        {"run", "usage: run NAME\r\n"},
        {"pt", "usage: pt ADDR [TID]\r\n"},
        {"pt zz", "usage: pt ADDR [TID]\r\n"},
        {"pt 0x1000 one", "usage: pt ADDR [TID]\r\n"},
        {"x 0x1000 16 1 2", "usage: x ADDR [LEN] [TID]\r\n"},
        {"x 0x1000 sixteen", "usage: x ADDR [LEN] [TID]\r\n"},
        {"echo a b c d e f", "a b c d e f\r\n"},
        {"echo", "\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(executed(c.line), c.out) << c.line;
}

TEST(CommandLine, HelpListsEveryCommandInOneColumn) {
    const std::string out = executed("help");
    std::istringstream lines(out);
    std::string l;
    std::set<std::string> names;
    // Zero until the first line has been read; each later summary must start where the first one
    // did.
    size_t column = 0;
    size_t shown = 0;
    while (std::getline(lines, l)) {
        ++shown;
        ASSERT_FALSE(l.empty());
        // getline removes only the line feed, so a remaining carriage return proves the line ended
        // in both.
        ASSERT_EQ(l.back(), '\r');
        ASSERT_EQ(l.substr(0, 2), "  ");
        // The name runs from after the two leading blanks to the next blank.
        names.insert(l.substr(2, l.find(' ', 2) - 2));
        // The summary starts after the widest "name usage" and two blanks.
        const size_t summary = l.find_first_not_of(' ', l.find("  ", 2));
        if (column == 0)
            column = summary;
        EXPECT_EQ(summary, column) << l;
    }
    std::set<std::string> want;
    for (const cmdline::Command& c : cmdline::commands())
        want.insert(str(c.name));
    // Comparing sets catches a command missing from the help as well as a name that the table
    // lacks.
    EXPECT_EQ(names, want);
    // Each command once: the table (commands.tsv) lists no name twice.
    EXPECT_EQ(shown, cmdline::commands().size());
    // The set drops duplicates, so its size equals the number of lines only if no name came twice.
    EXPECT_EQ(want.size(), shown);
}

} // namespace
