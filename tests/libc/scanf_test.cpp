// sscanf against the host's: the return value and every byte each
// conversion stores, over a table of inputs and formats and random inputs
// read with random formats (conversions, widths, lengths, suppression,
// literals and white space).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vl.hpp"

namespace {

// Feeds the same input and format to vl_sscanf and to the host's sscanf, and requires equal return
// values and equal memory afterwards. The cases come from a fixed table, from formats cut off in
// mid-conversion, and from RandomScan, which builds inputs and formats out of small pieces with a
// seeded generator. The expected results are the host's own, so no case spells out an answer. A
// mismatch is reported with the input and format that caused it.
int (*const host_sscanf)(const char*, const char*, ...) = sscanf;

// Both sscanf's into three buffers filled alike beforehand.
void expectSameScan(const std::string& in, const std::string& format) {
    unsigned char ours[3][64];
    unsigned char theirs[3][64];
    // The fill makes untouched bytes comparable: a conversion that stores too many or too few
    // bytes leaves a different pattern. For %hhd one byte may change and the other 63 must still
    // be 0xa5.
    std::memset(ours, 0xa5, sizeof ours);
    std::memset(theirs, 0xa5, sizeof theirs);
    // The same pointers are passed whatever the format says; sscanf ignores arguments that its
    // format does not use.
    const int r_ours = vl_sscanf(in.c_str(), format.c_str(), ours[0], ours[1], ours[2]);
    const int r_theirs = host_sscanf(in.c_str(), format.c_str(), theirs[0], theirs[1], theirs[2]);
    ASSERT_EQ(r_ours, r_theirs) << "input \"" << in << "\" format \"" << format << "\"";
    // Whole buffers are compared, including those that no conversion reached, so a store after a
    // failed match is noticed too.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(0, std::memcmp(ours[i], theirs[i], sizeof ours[i]))
            << "argument " << i << ", input \"" << in << "\" format \"" << format << "\"";
    }
}

TEST(Sscanf, TableOfInputs) {
    // Many entries turn on where one conversion stops and the next begins. "12345" with "%3d%d"
    // gives 123 and 45; "08" with "%i%d" gives 0, as 8 is no octal digit, and then 8. A trailing
    // %n makes the stopping place itself part of the comparison.
    const char* const cases[][2] = {{"42", "%d"},
                                    {"-42 17", "%d %i"},
                                    {"0x1f 017 9", "%i %i %i"},
                                    {"ff FF 0xff", "%x %X %x"},
                                    {"777 8", "%o %o"},
                                    {"-1 4294967296", "%u %u"},
                                    {"99999999999", "%d"},
                                    {"99999999999999999999", "%ld %n"},
                                    {"-9223372036854775809", "%lld"},
                                    {"300 70000", "%hhd %hd"},
                                    {"12345", "%3d%d"},
                                    {"+", "%d"},
                                    {"-", "%d"},
                                    {"0x", "%x%n"},
                                    {"0xg", "%x%s"},
                                    {"08", "%i%d"},
                                    {"", "%d"},
                                    {"   ", "%d"},
                                    {"", "%n"},
                                    {"abc", "%d"},
                                    {"abc", "abc%n"},
                                    {"ab", "abc"},
                                    {"5", "%*d%d"},
                                    {"5 6", "%*d%d"},
                                    {"a b", "%c%c%c"},
                                    {"abcdef", "%3c%2c"},
                                    {"ab", "%5c"},
                                    {"  hello world", "%s%s"},
                                    {"hello", "%3s%s"},
                                    {"abc123def", "%[a-z]%[0-9]%[^\n]"},
                                    {"]x", "%[]x]"},
                                    {"^a", "%[^^]"},
                                    {"a-b", "%[-ab]"},
                                    {"xyz", "%[a-c]"},
                                    {"100%", "%d%%"},
                                    {"100 %", "%d%%"},
                                    {"3.14159", "%f"},
                                    {"3.14159", "%lf"},
                                    {"3.14159", "%Lf"},
                                    {"1e+", "%lf%n"},
                                    {"1ex", "%lf%n"},
                                    {"0x", "%lf"},
                                    {"0x.p1", "%lf%n"},
                                    {"infinit", "%lf"},
                                    {"infinit", "%3lf%n"},
                                    {"infinity", "%lf%n"},
                                    {"nan(12)", "%lf%n"},
                                    {"-nan", "%lf"},
                                    {".", "%lf"},
                                    {"-.e", "%lf"},
                                    {"1.5e3junk", "%lf%s"},
                                    {"1.5e3junk", "%3lf%s"},
                                    {"0x1p+", "%la%n"},
                                    {"0x1.8p3", "%lg %n"},
                                    {"1e400 1e-400", "%lf %lf"},
                                    {"12 0x1234", "%zu %p"},
                                    {"7", "%jd %td"},
                                    {"a,b", "%[^,],%s"},
                                    {"x", "%q"},
                                    {"12", "%*5d%n"},
                                    {"  42", "%n%d%n"},
                                    {"1 2 3", "%d %*d %d"},
                                    {"1.5 2.5", "%e%g"},
                                    {"-0", "%f"},
                                    {"+0x1P-2", "%A"},
                                    {"1e5", "%1f%s"}};
    for (const auto& c : cases) {
        // A fatal assertion in a helper returns from the helper alone, so this wrapper is what
        // ends the test at the first mismatch.
        ASSERT_NO_FATAL_FAILURE(expectSameScan(c[0], c[1]));
    }
}

// A format that ends inside a conversion (after its '%', flags, width or
// length) ends the scan there: it is read up to its NUL and no further (the
// format lies in a buffer of its exact size), and no argument is taken.
TEST(Sscanf, FormatEndingInsideAConversion) {
    const char* const formats[] = {"%5", "%*", "%l", "%hh", "%*5L", "%d %5", "%d%*"};
    const char* const inputs[] = {"", "  ", "1", "12 3"};
    for (const char* format : formats) {
        // The copy's last byte is the terminator, so a read past it leaves the allocation, where a
        // memory checker can see it.
        const std::vector<char> exact(format, format + std::strlen(format) + 1);
        for (const char* in : inputs) {
            // Both start at the same odd value, so an argument stored by mistake shows. With "%d
            // %5" on "12 3" the first conversion stores 12 before the format breaks off in the
            // second.
            int ours = -7;
            int theirs = -7;
            EXPECT_EQ(vl_sscanf(in, exact.data(), &ours), host_sscanf(in, format, &theirs))
                << "input \"" << in << "\" format \"" << format << "\"";
            EXPECT_EQ(ours, theirs) << "input \"" << in << "\" format \"" << format << "\"";
        }
    }
}

// Builds scan inputs and formats from one generator, so a seed fixes the whole run. Adding or
// removing a draw anywhere shifts what follows it.
class RandomScan {
  public:
    explicit RandomScan(uint32_t seed) : rng_(seed) {}

    std::string input() {
        std::string s;
        // Between 0 and 3 tokens. With none, the input is empty or just the closing piece, which
        // exercises the end of input before a conversion.
        const int tokens = static_cast<int>(rng_() % 4);
        for (int i = 0; i < tokens; ++i) {
            s += pick({"", " ", "  ", "\t", "\n", ",", "%"});
            s += token();
        }
        return s + pick({"", " ", "x"});
    }

    std::string format() {
        std::string f;
        const int conversions = static_cast<int>(rng_() % 3) + 1;
        for (int i = 0; i < conversions; ++i) {
            // The empty string is listed twice, so in two draws out of six nothing separates this
            // conversion from what came before.
            f += pick({"", "", " ", ",", "%%", "x"});
            f += conversion();
        }
        return f + pick({"", "%n", " %n"});
    }

    // A number-like token and one conversion of the kind, with a random
    // width and length.
    std::string numberInput() {
        // The closing "x" or "e" can look like part of the number: "12e" begins like an exponent,
        // and "0x" like a hexadecimal prefix.
        return pick({"", " ", "\t"}) + token() + pick({"", " ", "x", "e"});
    }
    std::string numberFormat(const std::string& kind) {
        std::string c = "%";
        if (chance(3)) {
            c += std::to_string(rng_() % 12 + 1);
        }
        // The kind "f" selects the floating-point conversions and any other text the integer ones.
        // The %n at the end records how many characters the number took, if the conversion
        // succeeded.
        if (kind == "f") {
            c += pick({"", "l", "L"});
            return c + pick({"f", "e", "g", "a", "F", "E", "G", "A"}) + "%n";
        }
        c += pick({"", "hh", "h", "l", "ll", "j", "z", "t"});
        return c + pick({"d", "i", "u", "o", "x", "X"}) + "%n";
    }

  private:
    // True once in so many draws on average: chance(3) for a third of them. The argument must not
    // be zero.
    bool chance(unsigned in) { return rng_() % in == 0; }
    std::string pick(std::initializer_list<const char*> set) {
        // The list must not be empty, since its size is the divisor.
        return *(set.begin() + rng_() % set.size());
    }

    std::string token() {
        char buf[80];
        // The default case takes two of the eight values, so small plain numbers come up twice as
        // often as each other sort of token.
        switch (rng_() % 8) {
        case 0:
            // The random shift spreads the magnitudes: a shift of 0 keeps all 64 bits, while one
            // of 60 leaves a number from -8 to 7.
            return std::to_string(static_cast<int64_t>((uint64_t{rng_()} << 32) | rng_()) >>
                                  (rng_() % 64));
        case 1:
            std::snprintf(buf, sizeof buf, "%#x", static_cast<unsigned>(rng_()));
            return buf;
        case 2: {
            // Random bits reach infinities, NaNs and subnormal numbers, which arithmetic on random
            // values would seldom give.
            uint64_t bits = (uint64_t{rng_()} << 32) | rng_();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            // Precision is 0 to 19, so even the longest hexadecimal form, with sign, prefix and
            // exponent, takes some 30 characters of the 80.
            std::snprintf(buf, sizeof buf, chance(3) ? "%.*a" : "%.*g",
                          static_cast<int>(rng_() % 20), d);
            return buf;
        }
        case 3:
            return pick({"inf", "-infinity", "nan", "NaN(x1)", "infinit", "1e+", "0x", "-", "+.",
                         "0x.p1", ".5e-3", "1e", "08", "0x1p"});
        case 4:
            return pick({"abc", "hello", "a-b", "]x", "x^y", "Z"});
        case 5:
            return std::to_string(rng_() % 1000) + "." + std::to_string(rng_() % 1000);
        default:
            return std::to_string(rng_() % 100);
        }
    }

    std::string conversion() {
        std::string c = "%";
        if (chance(6)) {
            c += "*";
        }
        const std::string kind = pick({"d", "i", "u", "o", "x", "X", "p", "c", "s", "[", "n", "f",
                                       "e", "g", "a", "E", "G", "F", "A"});
        const bool text = kind == "c" || kind == "s" || kind == "[";
        // Text conversions must have a width, here 1 to 20. Tokens can join without white space,
        // and an unbounded %s could then run past the 64-byte buffers; with the width it stores at
        // most 21 bytes, terminator included.
        if (text || chance(3)) {
            c += std::to_string(rng_() % (text ? 20 : 12) + 1);
        }
        // Each kind gets length modifiers that suit it: l and L for floating point, the integer
        // ones for the integer kinds and %n. Text kinds and %p get none; an l on text would ask
        // for wide characters.
        if (kind == "f" || kind == "e" || kind == "g" || kind == "a" || kind == "E" ||
            kind == "G" || kind == "F" || kind == "A") {
            c += pick({"", "l", "L"});
        } else if (!text && kind != "p") {
            c += pick({"", "hh", "h", "l", "ll", "j", "z", "t"});
        }
        // The picked sets bring their own opening bracket, so kind is not appended here. "[]a]"
        // has ']' as a member because it comes first, and "[-x]" a literal '-'.
        if (kind == "[") {
            return c + pick({"[a-z]", "[^ ]", "[0-9.]", "[^,]", "[]a]", "[-x]", "[^-a-c]"});
        }
        return c + kind;
    }

    std::mt19937 rng_;
};

TEST(Sscanf, RandomInputsAndFormats) {
    RandomScan r(1972);
    for (int i = 0; i < 150000; ++i) {
        // Input and format are drawn in separate statements, which fixes the order in which they
        // use the generator.
        const std::string in = r.input();
        const std::string f = r.format();
        ASSERT_NO_FATAL_FAILURE(expectSameScan(in, f));
    }
}

// 100,000 numbers for the integer conversions and as many for the
// floating-point ones.
TEST(Sscanf, RandomNumbers) {
    for (const std::string kind : {"d", "f"}) {
        // One generator serves both the inputs and the formats of a kind, and each kind starts
        // from its own seed.
        RandomScan r(kind == "d" ? 31 : 37);
        for (int i = 0; i < 100000; ++i) {
            const std::string in = r.numberInput();
            ASSERT_NO_FATAL_FAILURE(expectSameScan(in, r.numberFormat(kind)));
        }
    }
}

} // namespace
