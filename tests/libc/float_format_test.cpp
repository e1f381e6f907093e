// printf's floating-point conversions through snprintf, byte for byte
// against the host's: a table of edge values, then random bit patterns of
// doubles and long doubles with random flags, widths and precisions.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "vl.hpp"
#include "x87.hpp"

namespace {

int (*const host_snprintf)(char*, size_t, const char*, ...) = snprintf;

// Gives the same format and arguments to both implementations and compares the returned length
// before the text. A failed ASSERT leaves only this helper, so a caller that must stop at the
// first mismatch has to test for that itself.
template <typename... A>
void expectSame(const char* format, A... args) {
    // Large enough that the conversions here are not cut off: "%.5000Le" needs a little over 5000
    // characters, and LDBL_MAX in "%.60Lf" about as many.
    char ours[6000];
    char theirs[6000];
    const int n_ours = vl_snprintf(ours, sizeof ours, format, args...);
    const int n_theirs = host_snprintf(theirs, sizeof theirs, format, args...);
    ASSERT_EQ(n_ours, n_theirs) << "format \"" << format << "\"";
    ASSERT_STREQ(ours, theirs) << "format \"" << format << "\"";
}

// Copies the bits instead of converting the number, so any pattern can be made, NaNs and
// subnormals included.
double bitsToDouble(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The list leans on rounding and on limits. 1.5 and 2.5 are exact ties that "%.0f" both turns into
// 2, while 1.005 and 2.675 have no exact binary form. 999999.5 rounds up to a seventh digit under
// "%g" and switches to 1e+06. The two values near 2.225e-308 lie on either side of the normal and
// subnormal border.
const double kDoubles[] = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           0.1,
                           0.5,
                           1.5,
                           2.5,
                           0.125,
                           1.005,
                           2.675,
                           1e23,
                           9.5,
                           0.05,
                           123456789.0,
                           1e-5,
                           9.9999999e-5,
                           0.0001,
                           999999.5,
                           9999995.0,
                           1e15,
                           1e16,
                           1e17,
                           1e21,
                           1e22,
                           5e-324,
                           2.2250738585072014e-308,
                           2.2250738585072009e-308,
                           DBL_MAX,
                           DBL_MIN,
                           DBL_TRUE_MIN,
                           DBL_EPSILON,
                           3.141592653589793,
                           -2.718281828459045,
                           HUGE_VAL,
                           -HUGE_VAL,
                           NAN,
                           -NAN,
                           0x1.fffffffffffffp-1,
                           0x1.8p+0,
                           0x1.08p+0,
                           0x1.ffp+0,
                           0x0.8p-1022};

// Each entry consumes exactly one double, which is all the loop passes; a star or an L modifier
// would not fit here. Precisions beyond 17 ask for the exact digits of the binary value: "%.20f"
// of 0.1 is 0.10000000000000000555.
const char* const kFormats[] = {
    "%f",     "%F",    "%e",      "%E",     "%g",     "%G",     "%a",      "%A",      "%.0f",
    "%.1f",   "%.2f",  "%.3f",    "%.10f",  "%.20f",  "%.60f",  "%.0e",    "%.1e",    "%.17e",
    "%.30e",  "%.0g",  "%.1g",    "%.2g",   "%.17g",  "%.40g",  "%.0a",    "%.1a",    "%.3a",
    "%.13a",  "%.20a", "%#.0f",   "%#.0e",  "%#g",    "%#.3g",  "%#a",     "%#.0a",   "%+f",
    "% e",    "%+ g",  "%+a",     "%20f",   "%-20e|", "%020g",  "%-020g|", "%+020a",  "%012.3f",
    "% 015e", "%015f", "%-8.2a|", "%.700f", "%.400e", "%.800g", "%1.1f",   "%#20.5g", "%-+12.4E|",
};

TEST(FloatFormat, TableOfDoubles) {
    for (const double v : kDoubles) {
        for (const char* f : kFormats) {
            expectSame(f, v);
        }
    }
    // Widths and precisions come from the arguments here, each read as an int before its value.
    // The precision of -1 counts as none given, so the last number uses the default of six digits.
    expectSame("[%*.*f][%-*.*e][%.*g]", 12, 3, 1.25, 10, 2, -0.5, -1, 7.0);
    // Mixes doubles with a pointer and an int, so reading an argument of the wrong kind would
    // spoil the later ones.
    expectSame("%f %e %g %a %s %d", 1.5, 2.5, 3.5, 4.5, "text", 7);
}

TEST(FloatFormat, TableOfLongDoubles) {
    // The makeLong entries reach encodings that are awkward to write as literals: the largest
    // value below 2, then 1.9375, the smallest subnormal, and a subnormal with only its top
    // fraction bit set.
    const long double values[] = {0.0L,
                                  -0.0L,
                                  1.0L,
                                  0.1L,
                                  1.005L,
                                  1e23L,
                                  2.5L,
                                  LDBL_MAX,
                                  LDBL_MIN,
                                  LDBL_TRUE_MIN,
                                  LDBL_EPSILON,
                                  -3.14159265358979323846L,
                                  static_cast<long double>(HUGE_VAL),
                                  static_cast<long double>(NAN),
                                  -static_cast<long double>(NAN),
                                  makeLong(0xffffffffffffffff, 0x3fff),
                                  makeLong(0xf800000000000000, 0x3fff),
                                  makeLong(0x0000000000000001, 0x0000),
                                  makeLong(0x4000000000000000, 0x0000)};
    const char* const formats[] = {"%Lf",   "%Le",     "%Lg",     "%La",    "%LA",     "%.0Lf",
                                   "%.3Le", "%.0Lg",   "%.20Lg",  "%.0La",  "%.3La",   "%.30La",
                                   "%#La",  "%+030Le", "%-25Lg|", "%.60Lf", "%.5000Le"};
    for (const long double v : values) {
        for (const char* f : formats) {
            expectSame(f, v);
        }
    }
}

// A random conversion of a random value: half of all bit patterns are
// typical values, the rest any bit pattern at all.
class RandomFloat {
  public:
    // The seed alone fixes the sequence of generated numbers. Every method draws from the same
    // generator, so adding or removing a draw changes all the cases after it.
    explicit RandomFloat(uint32_t seed) : rng_(seed) {}

    // A conversion of the family (f, e, g or a: lower or upper case) with
    // random flags, width and precision.
    std::string format(char family, bool is_long) {
        std::string f = "%";
        // Each flag appears with a chance of one in four, independently of the rest, so pairs such
        // as '-' with '0' or '+' with a space also occur and the overriding rules get tested.
        for (const char c : std::string("-+ #0")) {
            if (rng_() % 4 == 0) {
                f += c;
            }
        }
        if (rng_() % 2 == 0) {
            // The width runs from 0 to 29. A drawn 0 is read as the zero flag, which still leaves
            // a valid format.
            f += std::to_string(rng_() % 30);
        }
        if (rng_() % 3 != 0) {
            // The inner draw picks the limit: one time in eight precisions go up to 119, otherwise
            // up to 19. A third of the formats have no precision at all.
            f += "." + std::to_string(rng_() % (rng_() % 8 == 0 ? 120 : 20));
        }
        if (is_long) {
            f += "L";
        }
        f += rng_() % 2 ? family : static_cast<char>(family - 'a' + 'A');
        return f;
    }

    double anyDouble() {
        const uint64_t bits = (uint64_t{rng_()} << 32) | rng_();
        // Half of the results use the raw bits and so spread over all exponents, infinities and
        // NaNs. The other half keep the sign and the 52 fraction bits and get a biased exponent
        // from 983 to 1063.
        if (rng_() % 2 == 0) {
            return bitsToDouble(bits);
        }
        // Typical magnitudes: an exponent within 2^±40.
        return bitsToDouble((bits & 0x800fffffffffffff) |
                            (uint64_t{1023 + rng_() % 81 - 40} << 52));
    }

    // A valid x87 encoding: the integer bit set unless the exponent is 0.
    long double anyLong(bool narrow) {
        uint64_t mantissa = (uint64_t{rng_()} << 32) | rng_();
        // The x87 exponent bias is 16383, so narrow values lie within 2^80 of 1 either way; the
        // others take any of the 32768 exponents.
        unsigned exponent = narrow ? 16383 + rng_() % 161 - 80 : rng_() % 0x8000;
        // Exponents 0 and 0x7fff would be drawn only about once in 16384 times by chance, so
        // subnormals and NaNs are picked on purpose here.
        if (!narrow && rng_() % 16 == 0) {
            exponent = rng_() % 2 ? 0 : 0x7fff;
        }
        mantissa = exponent == 0 ? mantissa & ~(uint64_t{1} << 63) : mantissa | uint64_t{1} << 63;
        // The sign is bit 15, just above the 15 exponent bits. The shift binds tighter than the
        // or, so only the drawn bit moves.
        return makeLong(mantissa, exponent | (rng_() % 2) << 15);
    }

  private:
    std::mt19937 rng_;
};

// 100,000 doubles for each conversion.
TEST(FloatFormat, RandomDoubles) {
    for (const char family : std::string("fega")) {
        // Adding the letter gives each conversion its own sequence, and a failure comes back on
        // every run.
        RandomFloat r(20270104 + family);
        for (int i = 0; i < 100000; ++i) {
            const std::string f = r.format(family, false);
            const double v = r.anyDouble();
            // Without this wrapper a mismatch would end only the helper, and the loop would go on
            // to report thousands more.
            ASSERT_NO_FATAL_FAILURE(expectSame(f.c_str(), v));
        }
    }
}

// 100,000 long doubles for each conversion: most within a few hundred powers
// of two (their digits are cheap), one in eight anywhere in the 15-bit
// exponent range.
TEST(FloatFormat, RandomLongDoubles) {
    for (const char family : std::string("fega")) {
        RandomFloat r(4932 + family);
        for (int i = 0; i < 100000; ++i) {
            const std::string f = r.format(family, true);
            // Every eighth value, beginning with the first, takes the wide range; its decimal
            // digits can number in the thousands.
            const long double v = r.anyLong(i % 8 != 0);
            ASSERT_NO_FATAL_FAILURE(expectSame(f.c_str(), v));
        }
    }
}

} // namespace
