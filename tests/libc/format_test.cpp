// printf's formatter through snprintf, byte for byte against the host's
// snprintf: a table of formats and values, then thousands of random
// conversions with random flags, widths, precisions and lengths, and every
// buffer size around the output's length.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <type_traits>

#include "vl.hpp"

namespace {

// The host's snprintf through a pointer: the formats are built at run time.
int (*const host_snprintf)(char*, size_t, const char*, ...) = snprintf;

// Both snprintf's on the same arguments, into buffers of `size` bytes.
template <typename... A>
void expectSame(size_t size, const char* format, A... args) {
    // Eight '#' bytes follow the part snprintf may use. Whole strings are compared below, so a
    // write past size shows up, and so does a stray write after the terminator.
    std::string ours(size + 8, '#');
    std::string theirs(size + 8, '#');
    // With size 0 nothing may be written, and the C standard then allows a null buffer.
    const int n_ours = vl_snprintf(size == 0 ? nullptr : ours.data(), size, format, args...);
    const int n_theirs = host_snprintf(size == 0 ? nullptr : theirs.data(), size, format, args...);
    // The return value is the length of the full output even when the buffer cut it short, so it
    // must agree at every size.
    EXPECT_EQ(n_ours, n_theirs) << "format \"" << format << "\" size " << size;
    EXPECT_EQ(ours, theirs) << "format \"" << format << "\" size " << size;
}

template <typename... A>
void expectSame(const char* format, A... args) {
    // 512 bytes hold each output of the table below in full, so those rows test formatting and not
    // truncation.
    expectSame(512, format, args...);
}

TEST(Snprintf, TableOfFormats) {
    expectSame("plain text");
    expectSame("");
    expectSame("%%|%5%|%-5%");
    expectSame("%d %i %d %d", 0, -1, INT_MAX, INT_MIN);
    expectSame("%u %x %X %o", 0u, UINT_MAX, 0xabcdefu, 8u);
    expectSame("[%5d][%-5d][%05d][%+d][% d][%+ d]", 42, 42, -42, 42, 42, 42);
    // A precision sets the least number of digits: 0 with %.0d prints none at all, and %08.3d pads
    // 7 with spaces to "     007", because a precision switches off the 0 flag.
    expectSame("[%.3d][%.0d][%.0d][%5.3d][%-8.3d][%08.3d]", 7, 0, 1, -7, 7, 7);
    // With # an octal number gets a leading zero only if it lacks one: 8 under %#.3o is already
    // 010. Zero under %#.0o still prints 0, while %#x gives zero no prefix and %#.0x prints
    // nothing for it.
    expectSame("[%#o][%#o][%#.0o][%#.3o][%#x][%#X][%#x][%#.0x]", 0u, 8u, 0u, 8u, 255u, 255u, 0u,
               0u);
    expectSame("[%#010x][%-#10x][%#5.3x]", 0x1fu, 0x1fu, 1u);
    expectSame("[%c][%3c][%-3c]", 'a', 'b', 'c');
    expectSame("[%s][%8s][%-8s][%.2s][%8.3s][%.0s]", "abc", "abc", "abc", "abc", "abcdef", "x");
    // The standard leaves the look of %p to each implementation, null included, so this row ties
    // the library to the host's form.
    expectSame("[%p][%20p][%-20p][%p]", reinterpret_cast<void*>(0x1234),
               reinterpret_cast<void*>(0xdeadbeef), reinterpret_cast<void*>(1),
               static_cast<void*>(nullptr));
    // A negative star width means left-justified, so -6 pads on the right. A negative star
    // precision counts as none, so -1 prints a plain 6.
    expectSame("[%*d][%-*d][%*d][%.*d][%.*d][%*.*s]", 6, 1, 6, 2, -6, 3, 4, 5, -1, 6, 7, 2, "xyz");
    // The arguments arrive as int and the length modifier narrows them: 300 becomes 44 under hh,
    // 511 becomes ff, and 70000 becomes 4464 under h.
    expectSame("%hhd %hhu %hhx %hd %hu %hx", 300, 300, 511, 70000, 70000, 70000);
    expectSame("%ld %lu %lx %lld %llu %llo", LONG_MIN, ULONG_MAX, 0x7fl, LLONG_MIN, ULLONG_MAX,
               01777ull);
    // The z modifier with d takes the signed type as wide as size_t, hence the cast to ptrdiff_t.
    expectSame("%zd %zu %zx %jd %ju %td %tx", static_cast<ptrdiff_t>(-5), SIZE_MAX, size_t{255},
               INTMAX_MIN, UINTMAX_MAX, PTRDIFF_MIN, ptrdiff_t{-1});
    expectSame("a%sb%dc%xd%ce", "s", 1, 2u, 'z');
    expectSame("%s", "UTF-8: 你好");
}

TEST(Snprintf, TruncatesAndTerminates) {
    // The full output "-1234-truncated-0000beef" has 24 characters, so every size up to 23 cuts
    // it, and even 24 would lack room for the terminator. The return value stays 24 throughout.
    for (size_t size = 0; size < 24; ++size) {
        expectSame(size, "%d-%s-%08x", -1234, "truncated", 0xbeefu);
    }
}

TEST(Snprintf, RefusesPercentN) {
    char buf[32];
    int stored = 77;
    // %n must still use up its pointer, or %d would print that in place of 5, but it stores
    // nothing and adds nothing to the count. The host is left out because its own %n may store.
    EXPECT_EQ(vl_snprintf(buf, sizeof buf, "a%nb%d", &stored, 5), 3);
    EXPECT_STREQ(buf, "ab5");
    EXPECT_EQ(stored, 77);
    long long wide = 9;
    // The same holds with a length modifier: the pointer is skipped and %s gets "x".
    EXPECT_EQ(vl_snprintf(buf, sizeof buf, "%lln%s", &wide, "x"), 1);
    EXPECT_STREQ(buf, "x");
    EXPECT_EQ(wide, 9);
}

TEST(Snprintf, UnsupportedConversionsAreWrittenAsTheyStand) {
    char buf[32];
    // The standard gives these formats no meaning, so the expected text is spelled out and not
    // taken from the host. An unknown letter is kept together with its width, and a % at the very
    // end stands for itself.
    EXPECT_EQ(vl_snprintf(buf, sizeof buf, "%y|%5k|%"), 8);
    EXPECT_STREQ(buf, "%y|%5k|%");
    // The format ends before any conversion letter, so all four characters come out.
    EXPECT_EQ(vl_snprintf(buf, sizeof buf, "%-08"), 4);
    EXPECT_STREQ(buf, "%-08");
}

TEST(Snprintf, SprintfHasNoBound) {
    char buf[64];
    EXPECT_EQ(vl_sprintf(buf, "%s=%d", "answer", 42), 9);
    EXPECT_STREQ(buf, "answer=42");
}

// --- random conversions ----------------------------------------------------------

class RandomSpec {
  public:
    // A fixed seed makes the generator give the same numbers on each run, so a failure can be
    // repeated.
    explicit RandomSpec(uint32_t seed) : rng_(seed) {}

    // Builds one format from left to right: text, %, flags, width, precision, length, letter,
    // text. Each * stores its number in stars in the order printf will read it, width before
    // precision.
    void run() {
        const char conversion = pick("diuxXocsp");
        std::string f = text() + "%" + flags(conversion);
        int stars[2];
        int n_stars = 0;
        if (chance(3)) {
            f += "*";
            // The range is -20 to 20, so about half the star widths ask for left justification.
            stars[n_stars++] = static_cast<int>(rng_() % 41) - 20;
        } else if (chance(2)) {
            f += std::to_string(rng_() % 25);
        }
        // A precision has no defined meaning for %c, so it never gets one.
        if (conversion != 'c' && chance(2)) {
            f += ".";
            if (chance(3)) {
                f += "*";
                // The range is -5 to 25; a negative value must act as if no precision were given.
                // When neither this branch nor the next is taken, the lone dot means precision
                // zero.
                stars[n_stars++] = static_cast<int>(rng_() % 31) - 5;
            } else if (chance(4)) {
                f += std::to_string(rng_() % 25);
            }
        }
        switch (conversion) {
        case 'd':
        case 'i':
            integerConversion<true>(f, conversion, stars, n_stars);
            break;
        case 'c':
            call(f + "c" + text(), stars, n_stars, static_cast<int>(rng_() % 95 + 32));
            // Gives the codes 32 to 126, the printable ASCII characters.
            break;
        case 's': {
            static const char* const strings[] = {"", "a", "hello", "with space", "你好世界"};
            call(f + "s" + text(), stars, n_stars, strings[rng_() % 5]);
            break;
        }
        case 'p':
            call(f + "p" + text(), stars, n_stars,
                 reinterpret_cast<void*>(static_cast<uintptr_t>(value())));
            break;
        default:
            integerConversion<false>(f, conversion, stars, n_stars);
            break;
        }
    }

  private:
    // True once in `in` draws on average; `in` must not be 0.
    bool chance(unsigned in) { return rng_() % in == 0; }
    char pick(const char* set) { return set[rng_() % std::char_traits<char>::length(set)]; }

    std::string text() {
        // The empty string stands twice to make it likelier, and "-%%-" sets an escaped percent
        // near the conversion.
        static const char* const texts[] = {"", "", "x", " [", "] ", "é", "-%%-"};
        return texts[rng_() % 7];
    }

    // The flags whose meaning the standard defines for this conversion.
    std::string flags(char conversion) {
        // Every conversion accepts '-'; the rest is added by letter, and each allowed flag is then
        // taken one time in three.
        std::string allowed = "-";
        if (conversion == 'd' || conversion == 'i' || conversion == 'p') {
            allowed += "+ ";
        }
        if (conversion == 'o' || conversion == 'x' || conversion == 'X') {
            allowed += "#";
        }
        if (conversion != 'c' && conversion != 's') {
            allowed += "0";
        }
        std::string f;
        for (const char c : allowed) {
            if (chance(3)) {
                f += c;
            }
        }
        return f;
    }

    // Mostly small numbers, sometimes the edges of the type.
    uint64_t value() {
        switch (rng_() % 6) {
        case 0:
            return rng_() % 10;
        case 1:
            // Wraps around on purpose: cast to a signed type, the result lies between -999 and 0.
            return 0 - static_cast<uint64_t>(rng_() % 1000);
        case 2:
            return (static_cast<uint64_t>(rng_()) << 32) | rng_();
        case 3:
            return uint64_t{1} << (rng_() % 64);
        case 4:
            // Either 2^63 or 2^63 - 1, which read as signed 64-bit numbers are the smallest and
            // the largest.
            return (uint64_t{1} << 63) - (rng_() % 2);
        default:
            return rng_();
        }
    }

    // An integer conversion with a random length modifier and a value of
    // the type that modifier names (signed or unsigned as the conversion).
    template <bool Signed>
    void integerConversion(const std::string& f, char c, const int* stars, int n_stars) {
        const uint64_t v = value();
        const std::string end = std::string(1, c) + text();
        using Int = std::conditional_t<Signed, int, unsigned>;
        using Long = std::conditional_t<Signed, long, unsigned long>;
        using LongLong = std::conditional_t<Signed, long long, unsigned long long>;
        using Size = std::conditional_t<Signed, ptrdiff_t, size_t>;
        using Max = std::conditional_t<Signed, intmax_t, uintmax_t>;
        switch (rng_() % 8) {
        case 0:
            // A char or short passed through "..." is promoted to int, so hh and h also get a full
            // int and the formatter has to narrow it.
            return call(f + "hh" + end, stars, n_stars, static_cast<Int>(v));
        case 1:
            return call(f + "h" + end, stars, n_stars, static_cast<Int>(v));
        case 2:
            return call(f + "l" + end, stars, n_stars, static_cast<Long>(v));
        case 3:
            return call(f + "ll" + end, stars, n_stars, static_cast<LongLong>(v));
        case 4:
            return call(f + "z" + end, stars, n_stars, static_cast<Size>(v));
        case 5:
            return call(f + "j" + end, stars, n_stars, static_cast<Max>(v));
        case 6:
            return call(f + "t" + end, stars, n_stars, static_cast<ptrdiff_t>(v));
        default:
            return call(f + end, stars, n_stars, static_cast<Int>(v));
        }
    }

    template <typename T>
    void call(const std::string& format, const int* stars, int n_stars, T value) {
        // One call in four gets a buffer of 0 to 39 bytes, so truncation meets all kinds of
        // conversions.
        const size_t size = chance(4) ? rng_() % 40 : 512;
        const char* f = format.c_str();
        // The number of variadic arguments must match the stars in the format, and the stars come
        // before the value.
        if (n_stars == 0) {
            expectSame(size, f, value);
        } else if (n_stars == 1) {
            expectSame(size, f, stars[0], value);
        } else {
            expectSame(size, f, stars[0], stars[1], value);
        }
    }

    std::mt19937 rng_;
};

TEST(Snprintf, RandomConversionsMatchTheHost) {
    RandomSpec spec(20240611);
    // Stops at the first mismatch, as thousands of further reports would bury it.
    for (int i = 0; i < 5000 && !testing::Test::HasFailure(); ++i) {
        spec.run();
    }
}

} // namespace
