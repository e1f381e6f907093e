// The string functions against the host's on a table of edge cases: empty
// strings, n = 0, NUL in the middle, bytes above 127, overlapping moves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "vl.hpp"

namespace {

// Gives each vl_ string function and its host counterpart the same small inputs and compares what
// they answer. Comparison results go through sign first, since C fixes only their sign and two
// correct libraries may return different numbers. Functions that write run on two buffers with
// equal contents, mostly compared whole afterwards, so a stray byte shows as well as a wrong one.
// Tokens, strxfrm and the heap copies are held to results written out in the tests, and the heap
// test must hand the library its memory before the first allocation.
int sign(int v) { return (v > 0) - (v < 0); }

// Texts with NULs inside: the functions that take a length do not stop there.
const std::string SAMPLES[] = {
    std::string(""),          std::string("a"),
    std::string("abc"),       std::string("abd"),
    std::string("ab"),        std::string("ab\0cd", 5),
    std::string("ab\0ce", 5), std::string("\x80\xff", 2),
    std::string("\x7f", 1),   std::string("hello, world"),
};

TEST(String, LengthsAndComparisons) {
    for (const std::string& a : SAMPLES) {
        EXPECT_EQ(vl_strlen(a.c_str()), std::strlen(a.c_str()));
        // 100 is longer than every sample, so there the NUL must end the count; 3 cuts "hello,
        // world" short.
        for (const size_t n : {size_t{0}, size_t{1}, size_t{3}, size_t{100}}) {
            EXPECT_EQ(vl_strnlen(a.c_str(), n), strnlen(a.c_str(), n));
        }
        for (const std::string& b : SAMPLES) {
            EXPECT_EQ(sign(vl_strcmp(a.c_str(), b.c_str())),
                      sign(std::strcmp(a.c_str(), b.c_str())))
                << a << " " << b;
            // The shorter size keeps both reads inside their strings. "ab\0cd" against "ab\0ce"
            // compares 5 bytes and differs at the last, while strcmp above sees "ab" twice.
            const size_t both = std::min(a.size(), b.size());
            EXPECT_EQ(sign(vl_memcmp(a.data(), b.data(), both)),
                      sign(std::memcmp(a.data(), b.data(), both)));
            // bcmp promises only zero or non-zero, so not even the sign can be compared.
            EXPECT_EQ(vl_bcmp(a.data(), b.data(), both) == 0, bcmp(a.data(), b.data(), both) == 0)
                << a << " " << b;
            // "abc" and "abd" are equal for n = 2 and differ for n = 3; 10 runs past the NUL of
            // the short samples, where the comparison has to stop.
            for (const size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{10}}) {
                EXPECT_EQ(sign(vl_strncmp(a.c_str(), b.c_str(), n)),
                          sign(std::strncmp(a.c_str(), b.c_str(), n)));
            }
        }
    }
}

TEST(String, Searches) {
    for (const std::string& s : SAMPLES) {
        const char* p = s.c_str();
        // 0 must find the terminator itself, and -1 and 0xff are the same byte once converted to a
        // character.
        for (const int c : {0, int{'a'}, int{'b'}, int{'c'}, int{'d'}, 0x80, 0xff, -1, int{'z'}}) {
            EXPECT_EQ(vl_strchr(p, c), std::strchr(p, c)) << s << " " << c;
            EXPECT_EQ(vl_strrchr(p, c), std::strrchr(p, c)) << s << " " << c;
            // The range ends before the terminator, so a search for 0 succeeds only in samples
            // with an inner NUL. In "ab\0cd" with n = 4, 'c' is found at 3, which strchr cannot
            // reach.
            for (size_t n = 0; n <= s.size(); ++n) {
                EXPECT_EQ(vl_memchr(s.data(), c, n), std::memchr(s.data(), c, n));
            }
        }
        for (const char* needle : {"", "a", "b", "bc", "abc", "abcd", "o, w", "ld", "x"}) {
            EXPECT_EQ(vl_strstr(p, needle), std::strstr(p, needle)) << s << " " << needle;
        }
        // With the empty set strspn answers 0, strcspn the whole length and strpbrk null. "ba"
        // checks that the order within the set is irrelevant.
        for (const char* set : {"", "a", "ba", "lo", "\x80", "hel"}) {
            EXPECT_EQ(vl_strspn(p, set), std::strspn(p, set));
            EXPECT_EQ(vl_strcspn(p, set), std::strcspn(p, set));
            EXPECT_EQ(vl_strpbrk(p, set), std::strpbrk(p, set));
        }
    }
}

TEST(String, CopiesAndAppends) {
    struct Case {
        const char* dst;
        const char* src;
        size_t n;
    };
    // For "ab" and "xyz", strncpy with n = 2 leaves the old NUL in place, n = 3 overwrites it and
    // adds none, and n = 8 pads with five NULs.
    const Case cases[] = {{"", "", 0},      {"ab", "", 3},    {"", "xyz", 0}, {"ab", "xyz", 2},
                          {"ab", "xyz", 3}, {"ab", "xyz", 8}, {"abc", "x", 1}};
    for (const Case& c : cases) {
        char ours[32], theirs[32];
        // Both buffers need the same filler, because the comparisons cover all 32 bytes, including
        // those no call should touch.
        std::memset(ours, '#', sizeof ours);
        std::memset(theirs, '#', sizeof theirs);
        std::strcpy(ours, c.dst);
        std::strcpy(theirs, c.dst);
        EXPECT_EQ(vl_strncpy(ours, c.src, c.n), ours);
        std::strncpy(theirs, c.src, c.n);
        EXPECT_EQ(0, std::memcmp(ours, theirs, sizeof ours)) << "strncpy " << c.src << " " << c.n;

        // strncpy may have left no NUL, so the text is laid down afresh before strncat looks for
        // its end.
        std::strcpy(ours, c.dst);
        std::strcpy(theirs, c.dst);
        EXPECT_EQ(vl_strncat(ours, c.src, c.n), ours);
        std::strncat(theirs, c.src, c.n);
        EXPECT_EQ(0, std::memcmp(ours, theirs, sizeof ours)) << "strncat " << c.src << " " << c.n;

        std::strcpy(ours, c.dst);
        std::strcpy(theirs, c.dst);
        EXPECT_EQ(vl_strcat(ours, c.src), ours);
        std::strcat(theirs, c.src);
        EXPECT_EQ(0, std::memcmp(ours, theirs, sizeof ours)) << "strcat " << c.src;

        // This runs on what strcat left: "abxyz" becomes "xyz", a NUL, and then the old 'z', which
        // must survive.
        EXPECT_EQ(vl_strcpy(ours, c.src), ours);
        std::strcpy(theirs, c.src);
        EXPECT_EQ(0, std::memcmp(ours, theirs, sizeof ours)) << "strcpy " << c.src;

        // The forms that answer the end of the copy (compilers call them for
        // a strcpy or memcpy whose end is used next).
        std::strcpy(ours, c.dst);
        std::strcpy(theirs, c.dst);
        EXPECT_EQ(vl_stpcpy(ours, c.src) - ours, stpcpy(theirs, c.src) - theirs);
        EXPECT_EQ(0, std::memcmp(ours, theirs, sizeof ours)) << "stpcpy " << c.src;

        // mempcpy does not stop at a NUL, so the count is capped at the source's size: "xyz" with
        // n = 8 copies 4 bytes. The end is then offset 4, past the NUL, where stpcpy answers 3,
        // the NUL itself.
        const size_t m = std::min(c.n, std::strlen(c.src) + 1);
        EXPECT_EQ(static_cast<char*>(vl_mempcpy(ours, c.src, m)) - ours,
                  static_cast<char*>(mempcpy(theirs, c.src, m)) - theirs);
        EXPECT_EQ(0, std::memcmp(ours, theirs, sizeof ours)) << "mempcpy " << c.src << " " << m;
    }
}

// The "C" locale's collation, as the host's in that locale: byte order, and
// strxfrm a copy that is made only when it fits with its NUL.
TEST(String, CollationIsByteOrder) {
    const char* words[] = {"", "a", "A", "ab", "b", "\xff", "a\x80"};
    for (const char* a : words) {
        for (const char* b : words) {
            // The two checks together fix the sign. The host collates in the "C" locale because a
            // program starts there until it calls setlocale.
            EXPECT_EQ(vl_strcoll(a, b) < 0, strcoll(a, b) < 0) << a << " " << b;
            EXPECT_EQ(vl_strcoll(a, b) == 0, strcoll(a, b) == 0) << a << " " << b;
        }
    }
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(vl_strxfrm(buf, "hello", sizeof buf), 5u);
    EXPECT_STREQ(buf, "hello");
    std::memset(buf, '#', sizeof buf);
    // 11 characters and a NUL need 12 bytes, so the 8 do not suffice; the result is still the full
    // length, from which a caller can size a buffer.
    EXPECT_EQ(vl_strxfrm(buf, "longer text", sizeof buf), 11u);
    EXPECT_EQ(buf[0], '#') << "strxfrm wrote a copy that does not fit";
    EXPECT_EQ(vl_strxfrm(nullptr, "abc", 0), 3u);
}

TEST(String, MovesOverlapBothWays) {
    for (int from = 0; from < 8; ++from) {
        for (int to = 0; to < 8; ++to) {
            for (size_t n = 0; n <= 8; ++n) {
                // The highest byte a move can touch is 7 + 8 - 1 = 14, so the NUL at 15 stays and
                // the string comparison covers the whole text.
                char ours[16] = "0123456789abcde";
                char theirs[16] = "0123456789abcde";
                EXPECT_EQ(vl_memmove(ours + to, ours + from, n), ours + to);
                std::memmove(theirs + to, theirs + from, n);
                EXPECT_STREQ(ours, theirs) << from << "->" << to << " n=" << n;
            }
        }
    }
    char buf[8] = "abcdefg";
    EXPECT_EQ(vl_memset(buf + 1, 'x', 0), buf + 1);
    EXPECT_EQ(vl_memset(buf + 1, 0x178, 3), buf + 1); // c is taken as unsigned char
    EXPECT_STREQ(buf, "axxxefg");
    EXPECT_EQ(vl_memcpy(buf, "12", 2), buf);
    EXPECT_STREQ(buf, "12xxefg");
}

TEST(String, Tokens) {
    struct Case {
        const char* text;
        const char* delim;
        std::vector<std::string> tokens;
    };
    // A run of delimiters counts as one separator and those at the ends give no empty tokens, so
    // ",a,,b," yields two. With no delimiters the whole text is one token.
    const Case cases[] = {
        {"", ",", {}},
        {",,,", ",", {}},
        {"a", ",", {"a"}},
        {",a,,b,", ",", {"a", "b"}},
        {"one two\tthree", " \t", {"one", "two", "three"}},
        {"abc", "", {"abc"}},
    };
    for (const Case& c : cases) {
        // Tokenizing writes NULs into the text, so each pass needs its own writable copy.
        std::string text = c.text;
        char* save = nullptr;
        std::vector<std::string> got;
        for (char* t = vl_strtok_r(text.data(), c.delim, &save); t != nullptr;
             t = vl_strtok_r(nullptr, c.delim, &save)) {
            got.emplace_back(t);
        }
        EXPECT_EQ(got, c.tokens) << c.text;
        EXPECT_EQ(vl_strtok_r(nullptr, c.delim, &save), nullptr) << "after the end";

        // strtok: the same with its own place kept between calls.
        std::string again = c.text;
        got.clear();
        for (char* t = vl_strtok(again.data(), c.delim); t != nullptr;
             t = vl_strtok(nullptr, c.delim)) {
            got.emplace_back(t);
        }
        EXPECT_EQ(got, c.tokens) << "strtok " << c.text;
    }
}

TEST(String, CaseBlindComparisons) {
    // '@' and '`', and '[' and '{', lie just outside the letters and are 0x20 apart like a
    // letter's two cases, as are 0xc1 and 0xe1. Folding too wide a range would make such a pair
    // equal.
    const char* const texts[] = {
        "",  "a", "A", "b",    "B",    "ab",   "AB", "aB", "abc",   "ABD",   "@",
        "`", "[", "{", "\x80", "\xc1", "\xe1", "Z",  "z",  "hello", "HELLO", "Hello, World"};
    for (const char* a : texts) {
        for (const char* b : texts) {
            EXPECT_EQ(sign(vl_strcasecmp(a, b)), sign(strcasecmp(a, b))) << a << " " << b;
            for (const size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{20}}) {
                EXPECT_EQ(sign(vl_strncasecmp(a, b, n)), sign(strncasecmp(a, b, n)))
                    << a << " " << b << " " << n;
            }
        }
    }
}

TEST(String, CopiesOnTheHeap) {
    // Static storage keeps the region alive after the test returns.
    alignas(16) static unsigned char region[1024];
    vorn_heap_init(region, sizeof region);
    char* a = vl_strdup("copy me");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a, "copy me");
    char* b = vl_strndup("copy me", 4);
    EXPECT_STREQ(b, "copy");
    char* c = vl_strndup("ab", 0);
    EXPECT_STREQ(c, "");
    vl_free(a);
    vl_free(b);
    vl_free(c);
    // The string needs 2001 bytes and the region has 1024, so the failed allocation must come back
    // as null.
    EXPECT_EQ(vl_strdup(std::string(2000, 'x').c_str()), nullptr) << "larger than the heap";
}

} // namespace
