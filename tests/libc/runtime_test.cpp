// Error texts, random numbers, the environment and non-local jumps, against
// the host's C library where it answers the same question.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "vl.hpp"

namespace {

TEST(Strerror, LinuxTextsForEveryNumberTheLibraryNames) {
    // errno.h's numbers are Linux's, so the host's texts are the expected ones.
    for (const int number : {0, ENOENT, EAGAIN, ENOMEM, EFAULT, EINVAL, EDOM, ERANGE, ENOSYS}) {
        EXPECT_STREQ(vl_strerror(number), std::strerror(number)) << number;
    }
}

TEST(Strerror, OtherNumbersAreUnknown) {
    for (const int number : {-1, 1, 3, 200, 4096, INT_MAX, INT_MIN}) {
        const std::string expected = "Unknown error " + std::to_string(number);
        EXPECT_EQ(vl_strerror(number), expected);
    }
    // The texts of the table are not overwritten by an unknown number's.
    const char* known = vl_strerror(ENOMEM);
    vl_strerror(77777);
    EXPECT_STREQ(known, "Cannot allocate memory");
}

std::vector<int> draws(size_t n) {
    std::vector<int> v;
    for (size_t i = 0; i < n; ++i) {
        v.push_back(vl_rand());
    }
    return v;
}

TEST(Rand, EachSeedRepeatsItsSequence) {
    vl_srand(1);
    const std::vector<int> one = draws(100);
    vl_srand(42);
    const std::vector<int> forty_two = draws(100);
    EXPECT_NE(one, forty_two);
    vl_srand(42);
    EXPECT_EQ(draws(100), forty_two);
    vl_srand(1);
    EXPECT_EQ(draws(100), one);
}

TEST(Rand, CoversItsRangeEvenlyInLowAndHighBits) {
    // 16 buckets by the low 4 bits and 16 by the high 4 bits (of 31): each
    // within 5 % of its share over 160,000 draws.
    constexpr int DRAWS = 160000;
    int low[16] = {}, high[16] = {};
    vl_srand(7);
    for (int i = 0; i < DRAWS; ++i) {
        const int r = vl_rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 0x7fffffff);
        ++low[r & 15];
        ++high[r >> 27];
    }
    for (int b = 0; b < 16; ++b) {
        EXPECT_NEAR(low[b], DRAWS / 16, DRAWS / 16 / 20) << "low bits " << b;
        EXPECT_NEAR(high[b], DRAWS / 16, DRAWS / 16 / 20) << "high bits " << b;
    }
}

TEST(Getenv, NoVariableIsEverSet) {
    for (const char* name : {"PATH", "HOME", "", "="}) {
        EXPECT_EQ(vl_getenv(name), nullptr) << name;
    }
}

vl_jmp_buf env;

// Jumps back from depth calls down.
__attribute__((noinline)) void dive(int depth, int value) {
    if (depth == 0) {
        vl_longjmp(env, value);
    }
    volatile char frame[64];
    frame[0] = static_cast<char>(depth);
    dive(depth - 1, value);
    (void)frame[0];
}

TEST(Setjmp, LongjmpReturnsItsValueAndZeroAsOne) {
    struct Case {
        int depth;
        int value;
        int returned;
    };
    const Case cases[] = {{0, 7, 7}, {0, 0, 1}, {1, -3, -3}, {50, 0, 1}, {50, INT_MAX, INT_MAX}};
    for (const Case& c : cases) {
        volatile int passes = 0;
        const int r = vl_setjmp(env);
        passes = passes + 1;
        if (r == 0) {
            dive(c.depth, c.value);
            FAIL() << "dive returned";
        }
        EXPECT_EQ(r, c.returned) << c.depth << " " << c.value;
        EXPECT_EQ(passes, 2);
    }
}

// Values live across setjmp in callee-saved registers when the compiler puts
// them there; they are not changed after setjmp, so they must survive.
__attribute__((noinline)) long sum_after_jump(long a, long b, long c, long d, long e, long f) {
    long x1 = a * 3, x2 = b * 5, x3 = c * 7, x4 = d * 11, x5 = e * 13, x6 = f * 17;
    if (vl_setjmp(env) == 0) {
        dive(10, 1);
    }
    return x1 + x2 + x3 + x4 + x5 + x6;
}

TEST(Setjmp, CalleeSavedValuesSurviveTheJump) {
    EXPECT_EQ(sum_after_jump(1, 2, 3, 4, 5, 6), 3 + 10 + 21 + 44 + 65 + 102);
}

} // namespace
