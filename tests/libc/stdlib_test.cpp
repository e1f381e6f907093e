// Character classes, text to numbers, sorting and searching, against the
// host's C library in its "C" locale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "vl.hpp"

namespace {

// Calls vl_ functions and their host namesakes with the same arguments and requires the same
// answers, or checks fixed values where the host is not consulted. Character classes are compared
// as true or false, since C promises no particular non-zero value, and case conversions by exact
// result. The number parsers share one text table and one template, which clears both errno
// variables before each pair of calls. Sorting is measured against std::sort, whose result also
// tells which keys the search has to find.
TEST(Ctype, EveryByteAndEof) {
    struct Pair {
        int (*ours)(int);
        int (*host)(int);
        const char* name;
    };
    const Pair pairs[] = {
        {vl_isalnum, isalnum, "isalnum"}, {vl_isalpha, isalpha, "isalpha"},
        {vl_isblank, isblank, "isblank"}, {vl_iscntrl, iscntrl, "iscntrl"},
        {vl_isdigit, isdigit, "isdigit"}, {vl_isgraph, isgraph, "isgraph"},
        {vl_islower, islower, "islower"}, {vl_isprint, isprint, "isprint"},
        {vl_ispunct, ispunct, "ispunct"}, {vl_isspace, isspace, "isspace"},
        {vl_isupper, isupper, "isupper"}, {vl_isxdigit, isxdigit, "isxdigit"},
    };
    for (int c = -1; c < 256; ++c) {
        for (const Pair& p : pairs) {
            EXPECT_EQ(p.ours(c) != 0, p.host(c) != 0) << p.name << "(" << c << ")";
        }
        EXPECT_EQ(vl_tolower(c), tolower(c)) << c;
        EXPECT_EQ(vl_toupper(c), toupper(c)) << c;
    }
}

// Each text is read in several bases, so its meaning changes: "0x" is 0 in base 16, ending after
// the zero, but 33 in base 36, where x is a digit. The long numbers sit on and just past the
// 64-bit limits, signed and unsigned, to show clamping and its error number.
const char* const NUMBERS[] = {
    "",
    "   ",
    "0",
    "-0",
    "+0",
    "42",
    "  -42xyz",
    "\t\n+17",
    "0x1f",
    "0X1F",
    "0x",
    "0xg",
    "-0x10",
    "017",
    "08",
    "z",
    "Zz",
    "1e5",
    "9223372036854775807",
    "9223372036854775808",
    "-9223372036854775808",
    "-9223372036854775809",
    "18446744073709551615",
    "18446744073709551616",
    "-18446744073709551615",
    "-18446744073709551616",
    "99999999999999999999999999",
    "-1",
    "++1",
    "- 1",
    "0b101",
    "777777777777777777777777",
};

// The value, where the number ended and errno, from both libraries.
template <typename T>
void expectSameParse(T (*ours)(const char*, char**, int), T (*host)(const char*, char**, int),
                     const char* name) {
    for (const char* s : NUMBERS) {
        for (const int base : {0, 2, 8, 10, 16, 36}) {
            char* end_ours = nullptr;
            char* end_host = nullptr;
            // A successful parse leaves errno alone, so a value from an earlier overflow would
            // otherwise pass for this call's.
            vl_errno = 0;
            errno = 0;
            const T v_ours = ours(s, &end_ours, base);
            const T v_host = host(s, &end_host, base);
            EXPECT_EQ(v_ours, v_host) << name << "(\"" << s << "\", " << base << ")";
            // Compares offsets from the start of the text. A text without a number gives 0, even
            // after leading white space.
            EXPECT_EQ(end_ours - s, end_host - s) << name << "(\"" << s << "\", " << base << ")";
            EXPECT_EQ(vl_errno, errno) << name << "(\"" << s << "\", " << base << ")";
        }
    }
}

TEST(Strto, AgainstTheHost) {
    expectSameParse<long>(vl_strtol, strtol, "strtol");
    expectSameParse<unsigned long>(vl_strtoul, strtoul, "strtoul");
    expectSameParse<long long>(vl_strtoll, strtoll, "strtoll");
    expectSameParse<unsigned long long>(vl_strtoull, strtoull, "strtoull");
}

TEST(Strto, RefusesBasesOutsideTwoToThirtySix) {
    // The values lie just outside the range on both sides, plus a negative one. Base 0 is missing
    // because it is valid: it takes the base from the prefix.
    for (const int base : {-1, 1, 37}) {
        const char* s = "123";
        // Starts as null, so the check below proves that end is set even when the base is refused.
        char* end = nullptr;
        vl_errno = 0;
        EXPECT_EQ(vl_strtol(s, &end, base), 0);
        EXPECT_EQ(end, s);
        EXPECT_EQ(vl_errno, EINVAL);
    }
}

TEST(Strto, EndMayBeNullAndAtoiTruncates) {
    EXPECT_EQ(vl_strtol("123", nullptr, 10), 123);
    EXPECT_EQ(vl_atoi("  -56abc"), -56);
    EXPECT_EQ(vl_atoi("junk"), 0);
    // One above the minimum, because the magnitude of LONG_MIN itself does not fit in a long.
    EXPECT_EQ(vl_labs(LONG_MIN + 1), LONG_MAX);
}

int compareInts(const void* a, const void* b) {
    const int x = *static_cast<const int*>(a);
    const int y = *static_cast<const int*>(b);
    // Gives -1, 0 or 1 without subtracting the values, which could overflow for ints far apart.
    // For 3 and 5 it is 0 - 1 = -1.
    return (x > y) - (x < y);
}

TEST(Qsort, SortsLikeTheHostAndBsearchFinds) {
    std::mt19937 rng(7);
    for (const size_t n : {0, 1, 2, 3, 10, 100, 1000}) {
        std::vector<int> values(n);
        for (int& v : values) {
            // Values run from -25 to 24, so with 100 or more elements repeats are certain.
            v = static_cast<int>(rng() % 50) - 25; // with repeats
        }
        std::vector<int> want = values;
        std::sort(want.begin(), want.end());
        vl_qsort(values.data(), values.size(), sizeof(int), compareInts);
        EXPECT_EQ(values, want) << n;
        // The keys reach past both ends of the values, so the search also has to fail below the
        // first element and above the last.
        for (int key = -27; key <= 27; ++key) {
            const int* found = static_cast<const int*>(
                vl_bsearch(&key, values.data(), values.size(), sizeof(int), compareInts));
            const bool present = std::binary_search(want.begin(), want.end(), key);
            EXPECT_EQ(found != nullptr, present) << key;
            if (found != nullptr) {
                // With repeats the search may land on any equal element, so the value is checked
                // and not the position.
                EXPECT_EQ(*found, key);
            }
        }
    }
}

TEST(Qsort, ElementsOfOddSize) {
    // Seven chars need no padding, so elements are 7 bytes wide and no whole number of machine
    // words. If a sort moved bytes by a wrong stride, key letters would turn up among the x's.
    struct Odd {
        char key;
        char pad[6];
    };
    std::vector<Odd> v;
    for (const char c : std::string("qwertyuiopasdfghjklzxcvbnm")) {
        v.push_back(Odd{c, {'x', 'x', 'x', 'x', 'x', 'x'}});
    }
    vl_qsort(v.data(), v.size(), sizeof(Odd), [](const void* a, const void* b) {
        return static_cast<const Odd*>(a)->key - static_cast<const Odd*>(b)->key;
    });
    std::string keys;
    for (const Odd& o : v) {
        keys += o.key;
        EXPECT_EQ(std::string(o.pad, 6), "xxxxxx");
    }
    EXPECT_EQ(keys, "abcdefghijklmnopqrstuvwxyz");
}

TEST(Div, QuotientAndRemainderLikeTheHost) {
    // INT_MIN + 1 stands in the list instead of INT_MIN because dividing the latter by -1
    // overflows an int.
    const long long values[] = {0, 1, -1, 7, -7, 13, -13, 100, INT_MAX, INT_MIN + 1, LLONG_MAX};
    for (long long n : values) {
        for (long long d : {1LL, -1LL, 2LL, -2LL, 3LL, -5LL, 7LL, 1000LL}) {
            // Narrowing keeps the low 32 bits, so LLONG_MAX becomes -1 for the int division while
            // the wider ones use it whole.
            const int ni = static_cast<int>(n), di = static_cast<int>(d);
            EXPECT_EQ(vl_div(ni, di).quot, div(ni, di).quot) << ni << "/" << di;
            // Division truncates towards zero and the remainder takes the dividend's sign: -7 by 2
            // gives -3 and -1.
            EXPECT_EQ(vl_div(ni, di).rem, div(ni, di).rem) << ni << "%" << di;
            EXPECT_EQ(vl_ldiv(n, d).quot, ldiv(n, d).quot) << n << "/" << d;
            EXPECT_EQ(vl_ldiv(n, d).rem, ldiv(n, d).rem) << n << "%" << d;
            EXPECT_EQ(vl_lldiv(n, d).quot, lldiv(n, d).quot) << n << "/" << d;
            EXPECT_EQ(vl_lldiv(n, d).rem, lldiv(n, d).rem) << n << "%" << d;
            EXPECT_EQ(vl_imaxdiv(n, d).quot, imaxdiv(n, d).quot) << n << "/" << d;
            EXPECT_EQ(vl_imaxdiv(n, d).rem, imaxdiv(n, d).rem) << n << "%" << d;
        }
        EXPECT_EQ(vl_imaxabs(n), imaxabs(n)) << n;
    }
    // Base 0 lets the prefix decide, so "0x7f" is 127. The first two texts are the lowest signed
    // and the highest unsigned 64-bit values, and both go through both parsers.
    for (const char* s : {"-9223372036854775808", "18446744073709551615", "0x7f", "  -12z"}) {
        char* ours = nullptr;
        char* host = nullptr;
        EXPECT_EQ(vl_strtoimax(s, &ours, 0), strtoimax(s, &host, 0)) << s;
        EXPECT_EQ(ours - s, host - s) << s;
        EXPECT_EQ(vl_strtoumax(s, &ours, 0), strtoumax(s, &host, 0)) << s;
        EXPECT_EQ(ours - s, host - s) << s;
    }
}

TEST(System, NoCommandProcessor) {
    // A null command asks whether a command processor exists, and 0 means there is none.
    EXPECT_EQ(vl_system(nullptr), 0);
    vl_errno = 0;
    EXPECT_EQ(vl_system("ls"), -1);
    EXPECT_EQ(vl_errno, ENOSYS);
}

} // namespace
