// strtod, strtof, strtold and atof against the host's: the value's bits,
// the end pointer and ERANGE, over a table of edge cases and random inputs
// (printed doubles and long doubles, numbers halfway between two doubles
// and next to such, hexadecimal forms, random digit strings).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "vl.hpp"
#include "x87.hpp"

namespace {

// Parses the same text with the vl_ functions and the host's and demands the same value, end and
// range error. Values are compared as hex strings of their bytes, which tells -0 from 0 and lets a
// NaN equal a NaN. The texts come from a table, from exact midpoints between neighbouring values
// and from RandomText, and end up in expectSameParse. An ASSERT leaves only the function it stands
// in, so calls to the helpers are wrapped in ASSERT_NO_FATAL_FAILURE to end the test at the first
// mismatch. The seeds are fixed, so a failing run repeats.
template <typename T>
std::string bitsOf(T v) {
    unsigned char raw[sizeof(T)] = {};
    // An x87 long double has 10 bytes of value in 16 of storage; the other 6 are padding with no
    // defined content and would make equal values differ.
    std::memcpy(raw, &v, sizeof(T) == 16 ? 10 : sizeof(T));
    std::string out;
    char hex[4];
    // From the last byte down, so on a little-endian host the sign and exponent come first: 1.0 as
    // a double gives 3ff0000000000000.
    for (size_t i = sizeof(T) == 16 ? 10 : sizeof(T); i-- > 0;) {
        std::snprintf(hex, sizeof hex, "%02x", raw[i]);
        out += hex;
    }
    return out;
}

// One parse by both libraries: value bits, end and errno.
template <typename T>
void expectSameParse(const std::string& in, T (*ours)(const char*, char**),
                     T (*theirs)(const char*, char**)) {
    char* end_ours = nullptr;
    char* end_theirs = nullptr;
    // A successful parse does not clear errno, so an ERANGE left by an earlier input would be
    // counted for this one.
    vl_errno = 0;
    const T v_ours = ours(in.c_str(), &end_ours);
    const int errno_ours = vl_errno;
    errno = 0;
    const T v_theirs = theirs(in.c_str(), &end_theirs);
    const int errno_theirs = errno;
    ASSERT_EQ(bitsOf(v_ours), bitsOf(v_theirs)) << "\"" << in << "\"";
    ASSERT_EQ(end_ours - in.c_str(), end_theirs - in.c_str()) << "\"" << in << "\"";
    // Only ERANGE is compared, so the libraries may differ in any other error they set.
    ASSERT_EQ(errno_ours == ERANGE, errno_theirs == ERANGE) << "\"" << in << "\"";
}

// One text can take a different path in each type: 1e309 overflows a double but is an ordinary
// long double.
void expectSameAll(const std::string& in) {
    ASSERT_NO_FATAL_FAILURE(expectSameParse<double>(in, vl_strtod, strtod));
    ASSERT_NO_FATAL_FAILURE(expectSameParse<float>(in, vl_strtof, strtof));
    ASSERT_NO_FATAL_FAILURE(expectSameParse<long double>(in, vl_strtold, strtold));
}

// Many entries sit on a rounding boundary. 9007199254740993 is 2^53 + 1, halfway between two
// doubles, and goes to the even one, ...992; a 1 far behind the point lifts it above halfway and
// the result is ...994.
TEST(Strtod, TableOfInputs) {
    // Others check where a parse stops: "1e+" is 1 and ends before the 'e', "0x" is 0 and ends
    // before the 'x', and "infinit" is infinity with the end after three letters.
    const char* const inputs[] = {
        "0",
        "-0",
        "+0",
        "0.0",
        "1",
        "-1",
        "3.14159",
        "  \t\n+2.5e3x",
        "0.1",
        "1.005",
        "1e23",
        "8.9e-324",
        "4.9406564584124654e-324",
        "2.4703282292062327e-324",
        "2.4703282292062328e-324",
        "2.2250738585072011e-308",
        "2.2250738585072014e-308",
        "1.7976931348623157e308",
        "1.7976931348623158e308",
        "1.7976931348623159e308",
        "1e309",
        "-1e309",
        "1e-400",
        "1e400",
        "1e-5000",
        "1e5000",
        "123456789012345678901234567890",
        "9007199254740993",
        "9007199254740992.5",
        "9007199254740993.0000000000000000001",
        "3.4028235677973366e38",
        "3.4028236e38",
        "1.4e-45",
        "7.006492321624085e-46",
        "1.18973149535723176502e+4932",
        "1.18973149535723176508e+4932",
        "3.6e-4951",
        "1.8e-4951",
        "0x1p-1074",
        "0x1p-1075",
        "0x1.8p-1075",
        "0x1.fffffffffffffp-1023",
        "0x0.fffffffffffff8p-1022",
        "0x1.fffffffffffff8p1023",
        "0x1.000000000000080000001p0",
        "0x1.00000000000008p0",
        "0x1.00000000000018p0",
        "0X1P+3",
        "0x.8",
        "0x",
        "0xg",
        "0x.p1",
        "0x1p",
        "1e+",
        "1e",
        "1e-x",
        ".5",
        "5.",
        ".",
        "-.",
        ".e1",
        "e1",
        "",
        "   ",
        "+",
        "-x",
        "inf",
        "-INF",
        "Infinity",
        "infinityx",
        "infinit",
        "in",
        "nan",
        "-NaN",
        "nan()",
        "nan(",
        "nan(123)",
        "nan(0x7)",
        "nan(017)",
        "nan(abc)",
        "nan(a_b)",
        "nan(1 2)",
        "nan(12345678901234567890123)",
        "0000000000000000000000001.5",
        "0.000000000000000000001e21",
        "100000000000000000000000000000000000000000000000000000000000000000000000000000e-79",
        "1e-2147483648",
        "1e2147483647",
        "1e99999999999999999999",
        "0e99999999999",
        "00x1"};
    for (const char* in : inputs) {
        ASSERT_NO_FATAL_FAILURE(expectSameAll(in));
    }
    // -1.25 is exact in binary, so plain equality is enough here.
    EXPECT_EQ(vl_atof("  -12.5e-1 tail"), -1.25);
}

// The exact decimal value halfway between two doubles, and just above and
// below it: the hardest inputs to round.
TEST(Strtod, HalfwayBetweenDoubles) {
    std::mt19937_64 rng(1074);
    char buf[1200];
    for (int i = 0; i < 3000; ++i) {
        // Clearing the sign bit keeps d non-negative, so the neighbour towards infinity is the
        // next larger magnitude.
        uint64_t bits = rng() & 0x7fffffffffffffff;
        if (i % 3 == 0) {
            bits &= 0x800fffffffffffff; // subnormal
        }
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // Infinities and NaNs have no midpoint, nor has the largest double, whose upper neighbour
        // is infinity.
        if (!std::isfinite(d) || !std::isfinite(std::nextafter(d, INFINITY))) {
            continue;
        }
        // The midpoint needs one bit more than a double has. The 64-bit mantissa of a long double
        // holds it exactly; in double the sum would already be rounded.
        const long double mid = (static_cast<long double>(d) + std::nextafter(d, INFINITY)) / 2;
        // The finest midpoints are multiples of 2^-1075 and need 1075 fraction digits. Values with
        // more than 98 integer digits are cut off by the buffer, but they are whole numbers and
        // lose only zeros.
        std::snprintf(buf, sizeof buf, "%.1100Lf", mid);
        std::string exact(buf);
        // The point stops this loop in a whole number, so the "1" appended below is always a
        // fraction digit and puts the text just above halfway.
        while (exact.back() == '0') {
            exact.pop_back();
        }
        ASSERT_NO_FATAL_FAILURE(expectSameParse<double>(exact, vl_strtod, strtod));
        ASSERT_NO_FATAL_FAILURE(expectSameParse<double>(exact + "1", vl_strtod, strtod));
        std::snprintf(buf, sizeof buf, "%.40Le", mid);
        ASSERT_NO_FATAL_FAILURE(expectSameParse<double>(buf, vl_strtod, strtod));
    }
}

// a + b for two non-negative decimals printed with the same number of
// fraction digits.
std::string addDecimals(std::string a, std::string b) {
    const size_t point_a = a.find('.');
    const size_t point_b = b.find('.');
    const size_t int_a = point_a == std::string::npos ? a.size() : point_a;
    const size_t int_b = point_b == std::string::npos ? b.size() : point_b;
    // With equally long fractions, padding the shorter integer part lines up the points, and one
    // index then serves both strings.
    if (int_a < int_b) {
        a.insert(0, int_b - int_a, '0');
    } else {
        b.insert(0, int_a - int_b, '0');
    }
    std::string sum(a.size(), '0');
    int carry = 0;
    for (size_t i = a.size(); i-- > 0;) {
        if (a[i] == '.') {
            sum[i] = '.';
            continue;
        }
        // "9.5" + "0.5": 5 + 5 writes 0 and carries 1, 9 + 0 + 1 does the same, and the last carry
        // becomes the leading 1 of "10.0".
        const int d = (a[i] - '0') + (b[i] - '0') + carry;
        sum[i] = static_cast<char>('0' + d % 10);
        carry = d / 10;
    }
    return carry ? "1" + sum : sum;
}

// The same for long doubles: the exact halfway value is the lower one's
// digits plus half its unit in the last place, both printed exactly.
TEST(Strtod, HalfwayBetweenLongDoubles) {
    std::mt19937_64 rng(16445);
    char buf[400];
    for (int i = 0; i < 3000; ++i) {
        const uint64_t mantissa = rng() | uint64_t{1} << 63;
        // Exponents from -200 to 200 keep the exact decimal expansion, at most 264 fraction
        // digits, within buf.
        const int field = 16383 + static_cast<int>(rng() % 401) - 200;
        const long double v = makeLong(mantissa, static_cast<unsigned>(field));
        // The weight of the mantissa's lowest bit as a power of two: for field 16383, values from
        // 1 up to 2, it is -63. Half of that is 2^-64, which takes 64 fraction digits to print
        // exactly.
        const int lsb = field - 16383 - 63;
        const int digits = lsb - 1 < 0 ? 1 - lsb : 0;
        std::snprintf(buf, sizeof buf, "%.*Lf", digits, v);
        const std::string low = buf;
        std::snprintf(buf, sizeof buf, "%.*Lf", digits, std::ldexp(1.0L, lsb - 1));
        const std::string mid = addDecimals(low, buf);
        ASSERT_NO_FATAL_FAILURE(expectSameParse<long double>(mid, vl_strtold, strtold));
        ASSERT_NO_FATAL_FAILURE(expectSameParse<long double>(mid + "1", vl_strtold, strtold));
        std::string below = mid;
        // With a fraction, the half unit puts a 5 in the last place, where low has a 0. Turning it
        // into 4 and adding nines lands just below halfway, as 0.5 becomes 0.49999999999.
        if (below.back() == '5') {
            below.back() = '4';
            below += "9999999999";
        }
        ASSERT_NO_FATAL_FAILURE(expectSameParse<long double>(below, vl_strtold, strtold));
    }
}

// Makes input texts of four kinds from one random engine; plain digit strings take two of the five
// equally likely draws. Each draw advances the engine, so adding or removing one changes every
// later text.
class RandomText {
  public:
    explicit RandomText(uint32_t seed) : rng_(seed) {}

    std::string next() {
        char buf[200];
        const uint64_t bits = (uint64_t{rng_()} << 32) | rng_();
        switch (rng_() % 5) {
        case 0: { // a printed double
            // Any bit pattern is allowed, so "inf" and "nan" turn up too, and up to 24 digits go
            // beyond the 17 that identify a double.
            double d;
            std::memcpy(&d, &bits, sizeof d);
            std::snprintf(buf, sizeof buf, rng_() % 2 ? "%.*g" : "%.*e",
                          static_cast<int>(rng_() % 25), d);
            return buf;
        }
        case 1: { // a printed long double
            const long double v = makeLong(bits | uint64_t{1} << 63, rng_() & 0xffff);
            std::snprintf(buf, sizeof buf, "%.*Lg", static_cast<int>(rng_() % 30), v);
            return buf;
        }
        case 2: { // a hexadecimal form
            double d;
            std::memcpy(&d, &bits, sizeof d);
            std::snprintf(buf, sizeof buf, "%.*a", static_cast<int>(rng_() % 20), d);
            std::string s = buf;
            if (rng_() % 2 && s.find('p') != std::string::npos) {
                // Decimal digits are valid hexadecimal ones, so this lengthens the mantissa, often
                // past what the type holds: "0x1.8p+3" may become "0x1.8123p+3". Infinities and
                // NaNs have no 'p' and stay as they are.
                s.insert(s.find('p'), std::to_string(rng_()));
            }
            return s;
        }
        default: { // random digits, point and exponent
            std::string s = rng_() % 4 ? "" : "-";
            // Seven texts in eight have at most 25 digits, the rest up to 900.
            const int n = static_cast<int>(rng_() % (rng_() % 8 ? 25 : 900)) + 1;
            // 0 puts the point first, as in ".5"; n is never reached by the loop and gives a text
            // without a point.
            const int point = static_cast<int>(rng_() % (n + 1));
            for (int i = 0; i < n; ++i) {
                if (i == point) {
                    s += '.';
                }
                s += static_cast<char>('0' + rng_() % 10);
            }
            if (rng_() % 2) {
                // -5000 to 4999 reaches past both ends of the long double range, so overflow and
                // underflow occur as well.
                s += "e" + std::to_string(static_cast<int>(rng_() % 10000) - 5000);
            }
            return s;
        }
        }
    }

  private:
    std::mt19937 rng_;
};

TEST(Strtod, RandomInputs) {
    RandomText r(314159);
    for (int i = 0; i < 100000; ++i) {
        ASSERT_NO_FATAL_FAILURE(expectSameAll(r.next()));
    }
}

} // namespace
