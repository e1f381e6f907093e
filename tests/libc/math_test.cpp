// math.h's functions (newlib's libm and the SDK's fma) against the host's
// glibc: every function over a table of special values (zeros, infinities,
// NaN, subnormals, domain edges, halfway cases) and random arguments, in
// the function's domain and over all bit patterns, from a fixed seed.
// Functions glibc rounds exactly must match it bit for bit; the others must
// stay within the tolerance their entry names (1 ulp unless its comment says
// why newlib's is measured to be worse). Set VORN_MATH_REPORT=1 to print
// each function's worst case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "vl.hpp"
#include "vl_math.hpp"

namespace {

constexpr int kRandomInDomain = 4000; // per function, uniform in its domain
constexpr int kRandomBits = 3000;     // per function, any bit pattern

// Tolerances in ulps: exact (bit for bit, NaNs of any payload alike),
// faithful (within 1 ulp), and the measured exceptions below.
constexpr uint64_t kExact = 0;
constexpr uint64_t kFaithful = 1;
// The exceptions, measured with 300,000 arguments in the domain and 100,000
// bit patterns per function (the test itself runs fewer):
// tgamma is exp(lgamma(x)) in newlib: lgamma's rounding error is multiplied
// by lgamma's size (up to ~700 near the overflow edge and the underflow edge
// of the negative side), so the relative error grows with |x|. Worst case
// 1720 ulps, at -161.926 (1.6e-288).
constexpr uint64_t kTgammaUlps = 2048;
// lgamma near its negative roots (-2.457, -2.747, ...) keeps its absolute
// error but its value goes to 0: worst case 103 ulps, at -2.45868.
constexpr uint64_t kLgammaUlps = 128;
// fdlibm's tanh is 1.52 ulps off the true value at 0.48488 (where glibc is
// 1.48 ulps off the other way: 3 ulps apart), and erfc 1.53 ulps at 9.1196;
// both measured against the long double reference.
constexpr uint64_t kTanhUlps = 2;
constexpr uint64_t kErfcUlps = 2;
// The long double reference, for the functions whose glibc form is measured
// beyond 1 ulp itself (glibc 2.36): cbrt and cbrtf up to 2.5 ulps, erfc 2.1,
// erfcf 2.4, lgammaf 1.6, tgammaf 4.7, tanh 1.5; there the value must be
// within the tolerance of glibc's or of the reference's (the entry's last
// field).

bool report() {
    static const bool on = std::getenv("VORN_MATH_REPORT") != nullptr;
    return on;
}

template <class T>
struct Bits;
template <>
struct Bits<double> {
    using U = uint64_t;
    static constexpr U kSign = U{1} << 63;
};
template <>
struct Bits<float> {
    using U = uint32_t;
    static constexpr U kSign = U{1} << 31;
};

template <class T>
typename Bits<T>::U bitsOf(T v) {
    typename Bits<T>::U u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

template <class T>
T fromBits(typename Bits<T>::U u) {
    T v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// Ulps between a and b on the line of all values in order (-0 and +0 one
// apart, the largest finite and infinity one apart); NaN matches only NaN.
template <class T>
uint64_t ulpDistance(T a, T b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b) ? 0 : std::numeric_limits<uint64_t>::max();
    using U = typename Bits<T>::U;
    auto key = [](T v) -> uint64_t {
        U u = bitsOf(v);
        uint64_t magnitude = u & ~Bits<T>::kSign;
        // Negative values below the middle of the line, -0 just below +0.
        constexpr uint64_t kMiddle = uint64_t{1} << 63;
        return (u & Bits<T>::kSign) ? kMiddle - 1 - magnitude : kMiddle + magnitude;
    };
    uint64_t ka = key(a), kb = key(b);
    return ka > kb ? ka - kb : kb - ka;
}

template <class T>
std::string show(T v) {
    char text[80];
    std::snprintf(text, sizeof text, "%.17g (0x%" PRIx64 ")", static_cast<double>(v),
                  static_cast<uint64_t>(bitsOf(v)));
    return text;
}

// Values every function is tried on: the edges of the format and of the
// usual domains, halfway cases for the rounding functions.
template <class T>
std::vector<T> specialValues() {
    using L = std::numeric_limits<T>;
    std::vector<T> base = {
        0, L::infinity(), L::quiet_NaN(), L::min(), L::denorm_min(), L::max(),
        L::min() - L::denorm_min(), L::denorm_min() * 3, 1, 2, 3, 4, 10, 0.5, 1.5, 2.5, 0.25, 0.1,
        1 + L::epsilon(), 1 - L::epsilon() / 2, T(M_PI), T(M_PI / 2), T(M_PI / 4), T(M_E), T(M_LN2),
        7, 100, 1e5, 1e10, T(1e30), T(1e-5), T(1e-10), T(1e-30),
        // exp's and cosh's overflow and underflow edges
        T(88.72), T(89.41), T(103.97), T(709.78), T(710.47), T(745.13),
        // gamma's overflow edge, poles and a few half-integers
        T(35.04), T(171.62), T(170.5), T(0.5e-8), T(170), T(171), T(172),
        // integers and halves beyond the fraction bits
        T(1u << 23), T(1u << 23) + 0.5f, T(1u << 24), T(4503599627370496.0), T(4503599627370497.0),
        T(9007199254740993.0), T(1e16), T(1e22), T(1e300), T(1e-300), T(6.0), T(27.0), T(26.5)};
    std::vector<T> all;
    for (T v : base) {
        all.push_back(v);
        all.push_back(-v);
    }
    return all;
}

template <class T>
struct Domain {
    T lo, hi;
};

template <class T>
T uniform(std::mt19937_64& rng, Domain<T> d) {
    std::uniform_real_distribution<double> dist(d.lo, d.hi);
    return static_cast<T>(dist(rng));
}

// Any bit pattern, but a signaling NaN made quiet: C99 leaves signaling NaNs
// out of its rules, and fmin(x, sNaN) differs between glibc (NaN, as IEEE
// 754-2008 says) and newlib (x, as for a quiet NaN).
template <class T>
T anyBits(std::mt19937_64& rng) {
    using U = typename Bits<T>::U;
    U u = static_cast<U>(rng());
    T v = fromBits<T>(u);
    if (std::isnan(v))
        u |= U{1} << (std::numeric_limits<T>::digits - 2);
    return fromBits<T>(u);
}

// The worst case of one function, and its check.
template <class T>
struct Worst {
    uint64_t ulps = 0;
    std::string where;
    int failures = 0;

    // reference: the host's long double function's value, rounded to T,
    // for a function whose glibc form is itself measured beyond 1 ulp.
    void add(uint64_t tolerance, const std::string& args, T ours, T host, const char* name,
             const T* reference = nullptr) {
        uint64_t d = ulpDistance(ours, host);
        if (reference != nullptr)
            d = std::min(d, ulpDistance(ours, *reference));
        if (tolerance == kExact && d == 0 && !std::isnan(host) && bitsOf(ours) != bitsOf(host))
            d = 1; // unreachable in practice: equal keys are equal bits
        if (d > ulps || where.empty()) {
            if (d > ulps)
                ulps = d;
            if (where.empty() || d == ulps)
                where = args + " = " + show(ours) + ", glibc " + show(host);
        }
        if (d > tolerance && ++failures <= 5) {
            ADD_FAILURE() << name << args << " = " << show(ours) << ", glibc " << show(host) << ": "
                          << d << " ulps (allowed " << tolerance << ")";
        }
    }

    void finish(const char* name) const {
        if (report())
            std::printf("  %-10s worst %" PRIu64 " ulps at %s\n", name, ulps, where.c_str());
    }
};

template <class T>
struct Unary {
    const char* name;
    T (*ours)(T);
    T (*host)(T);
    uint64_t tolerance;
    Domain<T> domain;
    long double (*reference)(long double) = nullptr;
};

template <class T>
void checkUnary(const Unary<T>& f, unsigned seed) {
    Worst<T> worst;
    auto one = [&](T x) {
        T host = f.host(x);
        T ours = f.ours(x);
        T reference = f.reference ? static_cast<T>(f.reference(x)) : host;
        worst.add(f.tolerance, "(" + show(x) + ")", ours, host, f.name, &reference);
    };
    for (T x : specialValues<T>())
        one(x);
    std::mt19937_64 rng(seed);
    for (int i = 0; i < kRandomInDomain; ++i)
        one(uniform(rng, f.domain));
    for (int i = 0; i < kRandomBits; ++i)
        one(anyBits<T>(rng));
    worst.finish(f.name);
}

template <class T>
struct Binary {
    const char* name;
    T (*ours)(T, T);
    T (*host)(T, T);
    uint64_t tolerance;
    Domain<T> x, y;
};

template <class T>
void checkBinary(const Binary<T>& f, unsigned seed) {
    Worst<T> worst;
    auto one = [&](T x, T y) {
        T host = f.host(x, y);
        T ours = f.ours(x, y);
        worst.add(f.tolerance, "(" + show(x) + ", " + show(y) + ")", ours, host, f.name);
    };
    const std::vector<T> specials = specialValues<T>();
    for (T x : specials)
        for (T y : specials)
            one(x, y);
    std::mt19937_64 rng(seed);
    for (int i = 0; i < kRandomInDomain; ++i)
        one(uniform(rng, f.x), uniform(rng, f.y));
    for (int i = 0; i < kRandomBits; ++i)
        one(anyBits<T>(rng), anyBits<T>(rng));
    worst.finish(f.name);
}

constexpr double kHuge = 1e300;
constexpr float kHugeF = 1e30f;

// glibc's functions by pointer (the overloads of <cmath> resolved).
#define HOST1(T, f) static_cast<T (*)(T)>(::f)
#define HOST2(T, f) static_cast<T (*)(T, T)>(::f)

const Unary<double> kUnary[] = {
    {"sqrt", vl_sqrt, HOST1(double, sqrt), kExact, {0, kHuge}},
    {"cbrt", vl_cbrt, HOST1(double, cbrt), kFaithful, {-kHuge, kHuge}, ::cbrtl},
    {"sin", vl_sin, HOST1(double, sin), kFaithful, {-10, 10}},
    {"cos", vl_cos, HOST1(double, cos), kFaithful, {-10, 10}},
    {"tan", vl_tan, HOST1(double, tan), kFaithful, {-10, 10}},
    {"asin", vl_asin, HOST1(double, asin), kFaithful, {-1, 1}},
    {"acos", vl_acos, HOST1(double, acos), kFaithful, {-1, 1}},
    {"atan", vl_atan, HOST1(double, atan), kFaithful, {-100, 100}},
    {"sinh", vl_sinh, HOST1(double, sinh), kFaithful, {-720, 720}},
    {"cosh", vl_cosh, HOST1(double, cosh), kFaithful, {-720, 720}},
    {"tanh", vl_tanh, HOST1(double, tanh), kTanhUlps, {-20, 20}, ::tanhl},
    {"acosh", vl_acosh, HOST1(double, acosh), kFaithful, {1, 1e6}},
    {"asinh", vl_asinh, HOST1(double, asinh), kFaithful, {-1e6, 1e6}},
    {"atanh", vl_atanh, HOST1(double, atanh), kFaithful, {-1, 1}},
    {"logb", vl_logb, HOST1(double, logb), kExact, {-1e6, 1e6}},
    {"exp", vl_exp, HOST1(double, exp), kFaithful, {-750, 720}},
    {"exp2", vl_exp2, HOST1(double, exp2), kFaithful, {-1080, 1030}},
    {"expm1", vl_expm1, HOST1(double, expm1), kFaithful, {-40, 720}},
    {"log", vl_log, HOST1(double, log), kFaithful, {0, 1e6}},
    {"log2", vl_log2, HOST1(double, log2), kFaithful, {0, 1e6}},
    {"log10", vl_log10, HOST1(double, log10), kFaithful, {0, 1e6}},
    {"log1p", vl_log1p, HOST1(double, log1p), kFaithful, {-1, 100}},
    {"floor", vl_floor, HOST1(double, floor), kExact, {-1e6, 1e6}},
    {"ceil", vl_ceil, HOST1(double, ceil), kExact, {-1e6, 1e6}},
    {"round", vl_round, HOST1(double, round), kExact, {-1e6, 1e6}},
    {"trunc", vl_trunc, HOST1(double, trunc), kExact, {-1e6, 1e6}},
    {"nearbyint", vl_nearbyint, HOST1(double, nearbyint), kExact, {-1e6, 1e6}},
    {"rint", vl_rint, HOST1(double, rint), kExact, {-1e6, 1e6}},
    {"fabs", vl_fabs, HOST1(double, fabs), kExact, {-kHuge, kHuge}},
    {"erf", vl_erf, HOST1(double, erf), kFaithful, {-6, 6}},
    {"erfc", vl_erfc, HOST1(double, erfc), kErfcUlps, {-6, 28}, ::erfcl},
    {"tgamma", vl_tgamma, HOST1(double, tgamma), kTgammaUlps, {-170, 172}},
    {"lgamma", vl_lgamma, HOST1(double, lgamma), kLgammaUlps, {-50, 1000}},
};

const Unary<float> kUnaryF[] = {
    {"sqrtf", vl_sqrtf, HOST1(float, sqrtf), kExact, {0, kHugeF}},
    {"cbrtf", vl_cbrtf, HOST1(float, cbrtf), kFaithful, {-kHugeF, kHugeF}, ::cbrtl},
    {"sinf", vl_sinf, HOST1(float, sinf), kFaithful, {-10, 10}},
    {"cosf", vl_cosf, HOST1(float, cosf), kFaithful, {-10, 10}},
    {"tanf", vl_tanf, HOST1(float, tanf), kFaithful, {-10, 10}},
    {"asinf", vl_asinf, HOST1(float, asinf), kFaithful, {-1, 1}},
    {"acosf", vl_acosf, HOST1(float, acosf), kFaithful, {-1, 1}},
    {"atanf", vl_atanf, HOST1(float, atanf), kFaithful, {-100, 100}},
    {"sinhf", vl_sinhf, HOST1(float, sinhf), kFaithful, {-95, 95}},
    {"coshf", vl_coshf, HOST1(float, coshf), kFaithful, {-95, 95}},
    {"tanhf", vl_tanhf, HOST1(float, tanhf), kFaithful, {-12, 12}},
    {"acoshf", vl_acoshf, HOST1(float, acoshf), kFaithful, {1, 1e6}},
    {"asinhf", vl_asinhf, HOST1(float, asinhf), kFaithful, {-1e6, 1e6}},
    {"atanhf", vl_atanhf, HOST1(float, atanhf), kFaithful, {-1, 1}},
    {"logbf", vl_logbf, HOST1(float, logbf), kExact, {-1e6, 1e6}},
    {"expf", vl_expf, HOST1(float, expf), kFaithful, {-105, 90}},
    {"exp2f", vl_exp2f, HOST1(float, exp2f), kFaithful, {-152, 130}},
    {"expm1f", vl_expm1f, HOST1(float, expm1f), kFaithful, {-20, 90}},
    {"logf", vl_logf, HOST1(float, logf), kFaithful, {0, 1e6}},
    {"log2f", vl_log2f, HOST1(float, log2f), kFaithful, {0, 1e6}},
    {"log10f", vl_log10f, HOST1(float, log10f), kFaithful, {0, 1e6}},
    {"log1pf", vl_log1pf, HOST1(float, log1pf), kFaithful, {-1, 100}},
    {"floorf", vl_floorf, HOST1(float, floorf), kExact, {-1e6, 1e6}},
    {"ceilf", vl_ceilf, HOST1(float, ceilf), kExact, {-1e6, 1e6}},
    {"roundf", vl_roundf, HOST1(float, roundf), kExact, {-1e6, 1e6}},
    {"truncf", vl_truncf, HOST1(float, truncf), kExact, {-1e6, 1e6}},
    {"nearbyintf", vl_nearbyintf, HOST1(float, nearbyintf), kExact, {-1e6, 1e6}},
    {"rintf", vl_rintf, HOST1(float, rintf), kExact, {-1e6, 1e6}},
    {"fabsf", vl_fabsf, HOST1(float, fabsf), kExact, {-kHugeF, kHugeF}},
    {"erff", vl_erff, HOST1(float, erff), kFaithful, {-4, 4}},
    {"erfcf", vl_erfcf, HOST1(float, erfcf), kFaithful, {-4, 11}, ::erfcl},
    {"tgammaf", vl_tgammaf, HOST1(float, tgammaf), kFaithful, {-34, 36}, ::tgammal},
    {"lgammaf", vl_lgammaf, HOST1(float, lgammaf), kFaithful, {-30, 1000}, ::lgammal},
};

const Binary<double> kBinary[] = {
    {"hypot", vl_hypot, HOST2(double, hypot), kFaithful, {-kHuge, kHuge}, {-kHuge, kHuge}},
    {"atan2", vl_atan2, HOST2(double, atan2), kFaithful, {-10, 10}, {-10, 10}},
    {"pow", vl_pow, HOST2(double, pow), kFaithful, {0, 100}, {-160, 160}},
    {"fmod", vl_fmod, HOST2(double, fmod), kExact, {-1e6, 1e6}, {-100, 100}},
    {"remainder", vl_remainder, HOST2(double, remainder), kExact, {-1e6, 1e6}, {-100, 100}},
    {"copysign", vl_copysign, HOST2(double, copysign), kExact, {-10, 10}, {-10, 10}},
    {"fmin", vl_fmin, HOST2(double, fmin), kExact, {-10, 10}, {-10, 10}},
    {"fmax", vl_fmax, HOST2(double, fmax), kExact, {-10, 10}, {-10, 10}},
    {"fdim", vl_fdim, HOST2(double, fdim), kExact, {-10, 10}, {-10, 10}},
    {"nextafter", vl_nextafter, HOST2(double, nextafter), kExact, {-10, 10}, {-10, 10}},
};

const Binary<float> kBinaryF[] = {
    {"hypotf", vl_hypotf, HOST2(float, hypotf), kFaithful, {-kHugeF, kHugeF}, {-kHugeF, kHugeF}},
    {"atan2f", vl_atan2f, HOST2(float, atan2f), kFaithful, {-10, 10}, {-10, 10}},
    {"powf", vl_powf, HOST2(float, powf), kFaithful, {0, 100}, {-25, 25}},
    {"fmodf", vl_fmodf, HOST2(float, fmodf), kExact, {-1e6, 1e6}, {-100, 100}},
    {"remainderf", vl_remainderf, HOST2(float, remainderf), kExact, {-1e6, 1e6}, {-100, 100}},
    {"copysignf", vl_copysignf, HOST2(float, copysignf), kExact, {-10, 10}, {-10, 10}},
    {"fminf", vl_fminf, HOST2(float, fminf), kExact, {-10, 10}, {-10, 10}},
    {"fmaxf", vl_fmaxf, HOST2(float, fmaxf), kExact, {-10, 10}, {-10, 10}},
    {"fdimf", vl_fdimf, HOST2(float, fdimf), kExact, {-10, 10}, {-10, 10}},
    {"nextafterf", vl_nextafterf, HOST2(float, nextafterf), kExact, {-10, 10}, {-10, 10}},
};

TEST(Math, OneArgumentDouble) {
    unsigned seed = 1;
    for (const auto& f : kUnary)
        checkUnary(f, seed++);
}

TEST(Math, OneArgumentFloat) {
    unsigned seed = 100;
    for (const auto& f : kUnaryF)
        checkUnary(f, seed++);
}

TEST(Math, TwoArgumentsDouble) {
    unsigned seed = 200;
    for (const auto& f : kBinary)
        checkBinary(f, seed++);
}

TEST(Math, TwoArgumentsFloat) {
    unsigned seed = 300;
    for (const auto& f : kBinaryF)
        checkBinary(f, seed++);
}

// fma rounds once: products whose low half decides the rounding, addends
// that cancel the product's high half, results in the subnormal range and
// at the overflow edge, against glibc's (exact) fma.
template <class T>
void checkFma(T (*ours)(T, T, T), T (*host)(T, T, T), const char* name) {
    Worst<T> worst;
    auto one = [&](T x, T y, T z) {
        worst.add(kExact, "(" + show(x) + ", " + show(y) + ", " + show(z) + ")", ours(x, y, z),
                  host(x, y, z), name);
    };
    const std::vector<T> specials = specialValues<T>();
    for (T x : specials)
        for (T y : specials)
            for (T z : {T(0), T(-0.0), T(1), T(-1), std::numeric_limits<T>::infinity(),
                        std::numeric_limits<T>::denorm_min(), std::numeric_limits<T>::max()})
                one(x, y, z);
    std::mt19937_64 rng(name[3]);
    const T eps = std::numeric_limits<T>::epsilon();
    for (int i = 0; i < 20000; ++i) {
        T x = uniform(rng, Domain<T>{-4, 4});
        T y = uniform(rng, Domain<T>{-4, 4});
        one(x, y, uniform(rng, Domain<T>{-16, 16}));
        one(x, y, -(x * y));                             // the product's rounding error alone
        one(x, y, -(x * y) * (1 + eps));                 // near-total cancellation
        one(1 + eps * T(i % 7), 1 - eps * T(i % 5), -1); // tiny exact results
        T tiny = std::ldexp(x, std::numeric_limits<T>::min_exponent - 30);
        one(tiny, y, std::ldexp(y, std::numeric_limits<T>::min_exponent - 25)); // subnormal
        T big = std::ldexp(x, std::numeric_limits<T>::max_exponent - 3);
        one(big, y, -big); // overflow edge
        one(anyBits<T>(rng), anyBits<T>(rng), anyBits<T>(rng));
    }
    worst.finish(name);
}

TEST(Math, FmaRoundsOnce) {
    checkFma<double>(vl_fma, static_cast<double (*)(double, double, double)>(::fma), "fma");
    checkFma<float>(vl_fmaf, static_cast<float (*)(float, float, float)>(::fmaf), "fmaf");
}

// The functions with an integer or a second result: exact, over the special
// values and random arguments (an integer result only where it fits).
template <class T>
struct Extra {
    long (*lround)(T);
    long long (*llround)(T);
    long (*lrint)(T);
    long long (*llrint)(T);
    T (*frexp)(T, int*);
    T (*ldexp)(T, int);
    T (*modf)(T, T*);
    T (*scalbn)(T, int);
    int (*ilogb)(T);
    T (*scalbln)(T, long);
    T (*remquo)(T, T, int*);
    T (*nexttoward)(T, long double);
};

template <class T>
void checkExtra(const Extra<T>& ours, unsigned seed) {
    std::vector<T> args = specialValues<T>();
    std::mt19937_64 rng(seed);
    for (int i = 0; i < kRandomInDomain; ++i) {
        args.push_back(uniform(rng, Domain<T>{-1e6, 1e6}));
        args.push_back(anyBits<T>(rng));
    }
    for (T x : args) {
        const std::string at = "(" + show(x) + ")";
        if (std::isfinite(x) && std::fabs(x) < T(4e18)) {
            EXPECT_EQ(ours.lround(x), std::lround(x)) << "lround" << at;
            EXPECT_EQ(ours.llround(x), std::llround(x)) << "llround" << at;
            EXPECT_EQ(ours.lrint(x), std::lrint(x)) << "lrint" << at;
            EXPECT_EQ(ours.llrint(x), std::llrint(x)) << "llrint" << at;
        }
        int e_ours = 0, e_host = 0;
        T m_ours = ours.frexp(x, &e_ours);
        T m_host = std::frexp(x, &e_host);
        EXPECT_EQ(ulpDistance(m_ours, m_host), 0u) << "frexp" << at;
        if (std::isfinite(x))
            EXPECT_EQ(e_ours, e_host) << "frexp's exponent" << at;
        T i_ours = 0, i_host = 0;
        T f_ours = ours.modf(x, &i_ours);
        T f_host = std::modf(x, &i_host);
        EXPECT_EQ(ulpDistance(f_ours, f_host), 0u) << "modf" << at;
        EXPECT_EQ(ulpDistance(i_ours, i_host), 0u) << "modf's integer part" << at;
        EXPECT_EQ(ours.ilogb(x), std::ilogb(x)) << "ilogb" << at;
        for (int n :
             {0, 1, -1, 7, -30, 100, -1074, 1023, -1100, 2100, -2100, INT32_MAX, INT32_MIN}) {
            EXPECT_EQ(ulpDistance(ours.ldexp(x, n), std::ldexp(x, n)), 0u)
                << "ldexp" << at << " by " << n;
            EXPECT_EQ(ulpDistance(ours.scalbn(x, n), std::scalbn(x, n)), 0u)
                << "scalbn" << at << " by " << n;
            EXPECT_EQ(ulpDistance(ours.scalbln(x, n), std::scalbln(x, n)), 0u)
                << "scalbln" << at << " by " << n;
        }
        for (T y : {T(3), T(-0.75), T(1e-3), T(0), std::numeric_limits<T>::infinity(),
                    std::numeric_limits<T>::denorm_min()}) {
            // remquo: the remainder exactly, and the quotient's sign and
            // low three bits (all C asks for).
            int q_ours = 0, q_host = 0;
            T r_ours = ours.remquo(x, y, &q_ours);
            T r_host = std::remquo(x, y, &q_host);
            EXPECT_EQ(ulpDistance(r_ours, r_host), 0u) << "remquo" << at << " by " << y;
            if (!std::isnan(r_host))
                EXPECT_EQ(q_ours % 8, q_host % 8) << "remquo's quotient" << at << " by " << y;
        }
        for (long double y :
             {0.0L, -0.0L, 1.0L, -1e-4000L, 1e4000L, 1.0L + 0x1p-60L, static_cast<long double>(x)})
            EXPECT_EQ(ulpDistance(ours.nexttoward(x, y), std::nexttoward(x, y)), 0u)
                << "nexttoward" << at << " to " << static_cast<double>(y);
    }
}

TEST(Math, IntegerAndSplitResults) {
    checkExtra<double>({vl_lround, vl_llround, vl_lrint, vl_llrint, vl_frexp, vl_ldexp, vl_modf,
                        vl_scalbn, vl_ilogb, vl_scalbln, vl_remquo, vl_nexttoward},
                       400);
    checkExtra<float>({vl_lroundf, vl_llroundf, vl_lrintf, vl_llrintf, vl_frexpf, vl_ldexpf,
                       vl_modff, vl_scalbnf, vl_ilogbf, vl_scalblnf, vl_remquof, vl_nexttowardf},
                      401);
}

// errno as C's IEEE/POSIX mode says, where glibc sets it too: EDOM outside
// a domain, ERANGE for a pole or an overflow; untouched for a value in range.
TEST(Math, ErrnoOnDomainAndRangeErrors) {
    struct Case {
        const char* what;
        double (*call)();
        int error;
    };
    static volatile double zero = 0, one = 1, two = 2, big = 1000;
    const Case cases[] = {
        {"sqrt(-1)", [] { return vl_sqrt(-one); }, EDOM},
        {"log(-1)", [] { return vl_log(-one); }, EDOM},
        {"log(0)", [] { return vl_log(zero); }, ERANGE},
        {"log10(0)", [] { return vl_log10(zero); }, ERANGE},
        {"log2(-1)", [] { return vl_log2(-one); }, EDOM},
        {"log1p(-1)", [] { return vl_log1p(-one); }, ERANGE},
        {"acos(2)", [] { return vl_acos(two); }, EDOM},
        {"asin(-2)", [] { return vl_asin(-two); }, EDOM},
        {"exp(1000)", [] { return vl_exp(big); }, ERANGE},
        {"exp2(1100)", [] { return vl_exp2(big + 100); }, ERANGE},
        {"cosh(1000)", [] { return vl_cosh(big); }, ERANGE},
        {"pow(0,-1)", [] { return vl_pow(zero, -one); }, ERANGE},
        {"pow(-1,0.5)", [] { return vl_pow(-one, one / 2); }, EDOM},
        {"pow(10,1000)", [] { return vl_pow(10, big); }, ERANGE},
        {"fmod(1,0)", [] { return vl_fmod(one, zero); }, EDOM},
        {"remainder(1,0)", [] { return vl_remainder(one, zero); }, EDOM},
        {"hypot(1e308,1.5e308)", [] { return vl_hypot(1e308 * one, 1.5e308 * one); }, ERANGE},
        {"lgamma(0)", [] { return vl_lgamma(zero); }, ERANGE},
        {"tgamma(200)", [] { return vl_tgamma(big / 5); }, ERANGE},
        {"sqrt(2)", [] { return vl_sqrt(two); }, 0},
        {"pow(2,10)", [] { return vl_pow(two, 10 * one); }, 0},
        {"log(2)", [] { return vl_log(two); }, 0},
    };
    for (const Case& c : cases) {
        vl_errno = 0;
        c.call();
        EXPECT_EQ(vl_errno, c.error) << c.what;
    }
    vl_errno = 0;
    EXPECT_TRUE(std::isnan(vl_sqrtf(-1.0f)));
    EXPECT_EQ(vl_errno, EDOM) << "sqrtf(-1)";
    vl_errno = 0;
    EXPECT_TRUE(std::isinf(vl_expf(100.0f)));
    EXPECT_EQ(vl_errno, ERANGE) << "expf(100)";
}

TEST(Math, LgammaSetsSigngam) {
    for (double x : {-2.5, -1.5, -0.5, 0.5, 3.0}) {
        int host_sign = 0;
        lgamma_r(x, &host_sign);
        vl_lgamma(x);
        EXPECT_EQ(vl_signgam, host_sign) << "lgamma(" << x << ")";
    }
}

TEST(Math, NanIsQuietNan) {
    EXPECT_TRUE(std::isnan(vl_nan("")));
    EXPECT_TRUE(std::isnan(vl_nanf("")));
    EXPECT_EQ(bitsOf(vl_nan("")) & (uint64_t{1} << 51), uint64_t{1} << 51);
}

} // namespace
