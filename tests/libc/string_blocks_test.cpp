// The block-at-a-time string functions (memcpy, memmove and memset eight
// bytes per step, strlen, strcmp, memcmp and memchr sixteen) against the host's for every length up
// to 300 and every alignment of source and destination up to 15, and at the
// end of a page that is followed by an unreadable one: a read past the page
// the string ends in would fault there.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "vl.hpp"

namespace {

constexpr size_t MAX_LEN = 300;
constexpr size_t ALIGNS = 16;
constexpr size_t GUARD = 32;

int sign(int v) { return (v > 0) - (v < 0); }

// A byte pattern with no zero that differs from position to position.
unsigned char patternByte(size_t i) { return static_cast<unsigned char>(1 + (i * 37 + 11) % 255); }

TEST(StringBlocks, MemcpyEveryLengthAndAlignment) {
    alignas(64) unsigned char src[ALIGNS + MAX_LEN];
    alignas(64) unsigned char dst[GUARD + ALIGNS + MAX_LEN + GUARD];
    for (size_t i = 0; i < sizeof src; ++i) {
        src[i] = patternByte(i);
    }
    for (size_t sa = 0; sa < ALIGNS; ++sa) {
        for (size_t da = 0; da < ALIGNS; ++da) {
            for (size_t n = 0; n <= MAX_LEN; ++n) {
                std::memset(dst, 0xee, sizeof dst);
                unsigned char* d = dst + GUARD + da;
                ASSERT_EQ(vl_memcpy(d, src + sa, n), d);
                ASSERT_EQ(std::memcmp(d, src + sa, n), 0) << sa << " " << da << " " << n;
                for (size_t i = 0; i < sizeof dst; ++i) {
                    if (dst + i < d || dst + i >= d + n) {
                        ASSERT_EQ(dst[i], 0xee) << "wrote outside: " << sa << " " << da << " " << n;
                    }
                }
            }
        }
    }
}

// Both directions of overlap (and none), every distance up to 16 bytes either
// way and every length up to 300, from every alignment.
TEST(StringBlocks, MemmoveEveryOverlap) {
    alignas(64) unsigned char ours[GUARD + ALIGNS + MAX_LEN + 2 * 16 + GUARD];
    alignas(64) unsigned char theirs[sizeof ours];
    for (size_t a = 0; a < ALIGNS; ++a) {
        for (int distance = -16; distance <= 16; ++distance) {
            for (size_t n = 0; n <= MAX_LEN; ++n) {
                for (size_t i = 0; i < sizeof ours; ++i) {
                    ours[i] = theirs[i] = patternByte(i);
                }
                const size_t from = GUARD + 16 + a;
                const size_t to = from + static_cast<size_t>(distance);
                ASSERT_EQ(vl_memmove(ours + to, ours + from, n), ours + to);
                std::memmove(theirs + to, theirs + from, n);
                ASSERT_EQ(std::memcmp(ours, theirs, sizeof ours), 0)
                    << a << " " << distance << " " << n;
            }
        }
    }
}

TEST(StringBlocks, MemsetEveryLengthAlignmentAndByte) {
    alignas(64) unsigned char dst[GUARD + ALIGNS + MAX_LEN + GUARD];
    for (const int c : {0, 0x5a, 0xff, 0x1234, -1}) {
        for (size_t da = 0; da < ALIGNS; ++da) {
            for (size_t n = 0; n <= MAX_LEN; ++n) {
                std::memset(dst, 0xee, sizeof dst);
                unsigned char* d = dst + GUARD + da;
                ASSERT_EQ(vl_memset(d, c, n), d);
                for (size_t i = 0; i < sizeof dst; ++i) {
                    const bool inside = dst + i >= d && dst + i < d + n;
                    ASSERT_EQ(dst[i], inside ? static_cast<unsigned char>(c) : 0xee)
                        << c << " " << da << " " << n << " at " << i;
                }
            }
        }
    }
}

// memcmp of equal blocks and of blocks differing at the first, a middle and
// the last place (up and down), and memchr of a byte at those places or
// nowhere, for every length and alignment; both read only their n bytes (the
// host's AddressSanitizer watches them).
TEST(StringBlocks, MemcmpAndMemchrEveryLengthAndAlignment) {
    for (size_t a = 0; a < ALIGNS; ++a) {
        for (size_t b = 0; b < ALIGNS; ++b) {
            for (size_t n = 0; n <= MAX_LEN; ++n) {
                std::vector<unsigned char> xs(a + n), ys(b + n);
                unsigned char* x = xs.data() + a;
                unsigned char* y = ys.data() + b;
                for (size_t i = 0; i < n; ++i) {
                    x[i] = y[i] = patternByte(i);
                }
                ASSERT_EQ(vl_memcmp(x, y, n), 0) << a << " " << b << " " << n;
                if (b == 0) {
                    ASSERT_EQ(vl_memchr(x, 0, n), nullptr) << a << " " << n;
                }
                if (n == 0) {
                    continue;
                }
                for (const size_t at : {size_t{0}, n / 2, n - 1}) {
                    const unsigned char kept = y[at];
                    for (const unsigned char other : {0x00, 0xff}) {
                        y[at] = other;
                        ASSERT_EQ(sign(vl_memcmp(x, y, n)), sign(std::memcmp(x, y, n)))
                            << a << " " << b << " " << n << " at " << at;
                        ASSERT_EQ(sign(vl_memcmp(y, x, n)), sign(std::memcmp(y, x, n)));
                        if (other == 0) {
                            ASSERT_EQ(vl_memchr(y, 0, n), std::memchr(y, 0, n))
                                << b << " " << n << " at " << at;
                        }
                    }
                    y[at] = kept;
                }
            }
        }
    }
}

TEST(StringBlocks, StrlenEveryLengthAndAlignment) {
    alignas(64) char buf[ALIGNS + MAX_LEN + 1];
    for (size_t a = 0; a < ALIGNS; ++a) {
        for (size_t n = 0; n <= MAX_LEN; ++n) {
            std::memset(buf, 'x', sizeof buf);
            buf[a + n] = 0;
            ASSERT_EQ(vl_strlen(buf + a), n) << a << " " << n;
        }
    }
}

// Strings of length n at alignments a and b that are equal, differ at one
// place (by a byte above 127 too, which compares as unsigned char), or where
// one is a prefix of the other.
TEST(StringBlocks, StrcmpEveryLengthAndAlignment) {
    alignas(64) char x[ALIGNS + MAX_LEN + 2];
    alignas(64) char y[ALIGNS + MAX_LEN + 2];
    for (size_t a = 0; a < ALIGNS; ++a) {
        for (size_t b = 0; b < ALIGNS; ++b) {
            for (size_t n = 0; n <= MAX_LEN; ++n) {
                char* s = x + a;
                char* t = y + b;
                for (size_t i = 0; i < n; ++i) {
                    s[i] = t[i] = static_cast<char>(patternByte(i));
                }
                s[n] = t[n] = 0;
                ASSERT_EQ(vl_strcmp(s, t), 0) << a << " " << b << " " << n;
                if (n == 0) {
                    continue;
                }
                for (const size_t at : {size_t{0}, n / 2, n - 1}) {
                    for (const char other : {'\x01', '\xff'}) {
                        const char kept = t[at];
                        t[at] = other;
                        ASSERT_EQ(sign(vl_strcmp(s, t)), sign(std::strcmp(s, t)))
                            << a << " " << b << " " << n << " at " << at;
                        ASSERT_EQ(sign(vl_strcmp(t, s)), sign(std::strcmp(t, s)));
                        t[at] = kept;
                    }
                }
                t[n - 1] = 0; // t is s without its last byte
                ASSERT_GT(vl_strcmp(s, t), 0) << a << " " << b << " " << n;
                ASSERT_LT(vl_strcmp(t, s), 0) << a << " " << b << " " << n;
            }
        }
    }
}

// Two readable pages, each followed by an unreadable one.
class PageEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        map_ = static_cast<char*>(
            mmap(nullptr, 4 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(map_, MAP_FAILED);
        ASSERT_EQ(mprotect(map_ + page_, page_, PROT_NONE), 0);
        ASSERT_EQ(mprotect(map_ + 3 * page_, page_, PROT_NONE), 0);
    }
    void TearDown() override { munmap(map_, 4 * page_); }

    // A string of n bytes whose NUL is the last readable byte of page k (0 or 1).
    char* atEnd(int k, size_t n) {
        char* end = map_ + (2 * k + 1) * page_ - 1;
        char* s = end - n;
        for (size_t i = 0; i < n; ++i) {
            s[i] = static_cast<char>(patternByte(i));
        }
        *end = 0;
        return s;
    }

    size_t page_ = 0;
    char* map_ = nullptr;
};

TEST_F(PageEnd, StrlenStopsAtThePage) {
    for (size_t n = 0; n <= MAX_LEN; ++n) {
        ASSERT_EQ(vl_strlen(atEnd(0, n)), n);
    }
}

TEST_F(PageEnd, StrcmpStopsAtEitherPage) {
    for (size_t n = 0; n <= MAX_LEN; ++n) {
        for (size_t m = n; m <= n + 17 && m <= MAX_LEN; ++m) {
            const char* s = atEnd(0, n);
            char* t = atEnd(1, m);
            // Equal when m == n, else s is the shorter: both end at a page.
            ASSERT_EQ(sign(vl_strcmp(s, t)), m == n ? 0 : -1) << n << " " << m;
            ASSERT_EQ(sign(vl_strcmp(t, s)), m == n ? 0 : 1) << n << " " << m;
            // One in the middle of its page, the other at the end of its own.
            std::vector<char> middle(s, s + n + 1);
            ASSERT_EQ(vl_strcmp(middle.data(), s), 0) << n;
            ASSERT_EQ(vl_strcmp(s, middle.data()), 0) << n;
        }
    }
}

} // namespace
