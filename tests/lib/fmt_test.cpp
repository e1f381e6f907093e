/*
 * Checks the text formatter on three levels: the output for each kind of argument, the pieces in
 * which it reaches the sink, and the rule that decides whether a format fits its arguments. A
 * formatting call clears a shared list, lets the sink append each piece to it, and returns the
 * pieces joined, so the list still holds the latest call's pieces afterwards. The fit rule is
 * tested by static assertions and fails the build, not the run. The last test bypasses that rule
 * and drives the runtime writer directly.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/fmt.hpp"

namespace {

// Shared by all tests here, so whoever writes through capture must clear it first, or older output
// would be joined in front.
std::vector<std::string> pieces;

// Copies by length and not up to a NUL, so a zero byte inside a piece survives.
void capture(Text t) { pieces.emplace_back(t.ptr, t.len); }

std::string joined() {
    std::string all;
    for (const std::string& p : pieces)
        all += p;
    return all;
}

// Taking the arguments by reference keeps arrays as arrays: a char[8] field arrives with its size,
// not as a bare pointer.
template <typename... Args>
std::string format(fmt::FormatFor<Args...> f, const Args&... args) {
    pieces.clear();
    fmt::write(capture, f, args...);
    return joined();
}

// Both sides own their text, since the next format call clears the pieces that got was joined
// from.
struct Case {
    std::string got;
    std::string want;
};

TEST(FmtTest, PlaceholdersAndLiteralText) {
    const char field[8] = {'a', 'b', 0, 0, 0, 0, 0, 0}; // a NUL-padded record field
    const char* cstr = "c-string";
    // The elements are evaluated in order, each call finishing before the next clears the list.
    // Worth noting in the rows: {x} widens a negative int with its sign, so -1 gives sixteen f
    // digits, and {h} still prints one digit for zero. A char array stops at its first NUL, while
    // a Text prints all its bytes.
    const Case cases[] = {
        // {}: decimal, no padding, no sign for unsigned types
        {format("{}", uint64_t{0}), "0"},
        {format("{}", UINT64_MAX), "18446744073709551615"},
        {format("{}", UINT32_MAX), "4294967295"},
        {format("{}", uint16_t{65535}), "65535"},
        {format("{}", uint8_t{255}), "255"},
        {format("{}", 10u), "10"},
        {format("{}", 7ul), "7"},
        // signed: a minus sign when negative
        {format("{}", 0), "0"},
        {format("{}", -1), "-1"},
        {format("{}", int64_t{INT64_MIN}), "-9223372036854775808"},
        {format("{}", int64_t{INT64_MAX}), "9223372036854775807"},
        {format("{}", int8_t{-128}), "-128"},
        {format("{}", 42ll), "42"},
        // {x}: "0x" + 16 lower-case digits
        {format("{x}", uint64_t{0}), "0x0000000000000000"},
        {format("{x}", 0xffffffff80000000ull), "0xffffffff80000000"},
        {format("{x}", uint32_t{0xABC}), "0x0000000000000abc"},
        {format("{x}", -1), "0xffffffffffffffff"},
        // {h}: "0x" + the digits without leading zeros
        {format("{h}", uint64_t{0}), "0x0"},
        {format("{h}", 0xfu), "0xf"},
        {format("{h}", uint64_t{0x1000}), "0x1000"},
        {format("{h}", 0xe2a2000u), "0xe2a2000"},
        {format("{h}", 0xffff800000000000ull), "0xffff800000000000"},
        {format("{h}", 0x1000000000000000ull), "0x1000000000000000"},
        // byte strings
        {format("{}", Text("ab")), "ab"},
        {format("{}", Text()), ""},
        {format("{}", Text("a\0b", 3)), std::string("a\0b", 3)},
        {format("{}", "literal"), "literal"},
        {format("{}", cstr), "c-string"},
        {format("{}", field), "ab"},
        {format("[{}] {}\r\n", Text("orik"), Text("boot: 引导事实已收编")),
         "[orik] boot: 引导事实已收编\r\n"},
        // literal text around and between placeholders
        {format(""), ""},
        {format("plain text"), "plain text"},
        {format("a{}b{}c", 1u, 2u), "a1b2c"},
        {format("{}{}{}", 1u, Text("-"), 2u), "1-2"},
        {format("[initvorn] 落点={h} → {h}\r\n", 0xe2a2000ull, 0xffffffff80000000ull),
         "[initvorn] 落点=0xe2a2000 → 0xffffffff80000000\r\n"},
        // doubled braces print one
        {format("{{}}"), "{}"},
        {format("{{{}}}", 7u), "{7}"},
        {format("x}}y{{z"), "x}y{z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(FmtTest, TextBetweenPlaceholdersGoesOutInWholePieces) {
    // One sink call per literal run and per argument, not per byte.
    format("[orik] smp: {} cpu online (bsp_lapic_id={})\r\n", 1u, 0u);
    const std::vector<std::string> want = {"[orik] smp: ", "1", " cpu online (bsp_lapic_id=", "0",
                                           ")\r\n"};
    // Compares the pieces themselves, because the joined text would look the same if every byte
    // were sent alone.
    EXPECT_EQ(pieces, want);
}

// The check every format text passes at compile time.
constexpr fmt::Arg::Kind U = fmt::Arg::Kind::Unsigned;
constexpr fmt::Arg::Kind S = fmt::Arg::Kind::Signed;
constexpr fmt::Arg::Kind B = fmt::Arg::Kind::Bytes;
// The count passed to formatFits says how many leading kinds apply, so one array serves formats
// with zero to three arguments.
constexpr fmt::Arg::Kind KINDS[] = {U, S, B};

static_assert(fmt::formatFits("", KINDS, 0));
// Hex takes a signed argument as well as an unsigned one; only the byte string in the third place
// is refused it below.
static_assert(fmt::formatFits("{} {x} {}", KINDS, 3));
// The doubled braces use up no argument, so two kinds are enough.
static_assert(fmt::formatFits("{h} {h} {{}}", KINDS, 2));
static_assert(!fmt::formatFits("{}", KINDS, 0), "more placeholders than arguments");
static_assert(!fmt::formatFits("{}", KINDS, 2), "fewer placeholders than arguments");
static_assert(!fmt::formatFits("{} {} {x}", KINDS, 3), "hex of a byte string");
static_assert(!fmt::formatFits("{d}", KINDS, 1), "unknown placeholder");
static_assert(!fmt::formatFits("{xx}", KINDS, 1), "unknown placeholder");
static_assert(!fmt::formatFits("{", KINDS, 1), "unterminated placeholder");
static_assert(!fmt::formatFits("a}b", KINDS, 0), "lone closing brace");
static_assert(!fmt::formatFits("{{}", KINDS, 0), "lone closing brace after an escape");

TEST(FmtTest, TheRuntimeWriterStaysInBoundsOnTextsTheCheckWouldReject) {
    // Only reachable by calling writeArgs directly: extra placeholders print
    // nothing, a stray or unterminated brace is text.
    const fmt::Arg one[] = {fmt::ArgOf<unsigned>::make(5)};
    // The formats are plain pointers here, since these texts could not pass the compile-time
    // check.
    struct Raw {
        const char* format;
        const char* want;
    };
    const Raw raws[] = {
        {"{}{}", "5"},
        {"a}b", "a}b"},
        {"{} {", "5 {"},
    };
    for (const Raw& r : raws) {
        // writeArgs is called without the format helper, so the list has to be cleared by hand.
        pieces.clear();
        fmt::writeArgs(capture, cstrText(r.format), one, 1);
        EXPECT_EQ(joined(), r.want) << r.format;
    }
    pieces.clear();
    // With a count of 0 the placeholder must print nothing without reading the null argument
    // array.
    fmt::writeArgs(capture, Text("{}"), nullptr, 0);
    EXPECT_EQ(joined(), "");
}

} // namespace
