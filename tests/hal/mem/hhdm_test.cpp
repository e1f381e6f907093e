/*
 * Checks the translation from physical to virtual addresses by a settable offset. Tests set the
 * offset first, then translate: toVirt gives the plain sum, while at<T> also turns the sum into a
 * typed pointer and traps when that pointer would be null or misaligned for T.
 */
#include <gtest/gtest.h>

#include "hal/mem/hhdm.hpp"
#include "hal/mem/paging.hpp"
#include "tests/fakes/fake_hw.hpp"

namespace {

class HhdmTest : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
    // The offset is global and outlives the test, so it goes back to 0 here.
    void TearDown() override { hhdm::setOffset(0); }
};

TEST_F(HhdmTest, ToVirtAddsTheOffsetModulo2To64) {
    struct Case {
        uint64_t offset, phys, virt;
    };
    const Case cases[] = {
        {0xffff800000000000ull, 0x1000, 0xffff800000001000ull},
        {0xffff800000000000ull, 0, 0xffff800000000000ull},
        // A host buffer below the simulated physical base: the sum wraps.
        {0x7f0000000000ull - 0x100000, 0x100000, 0x7f0000000000ull},
        {0, 0x1234, 0x1234},
    };
    for (const auto& c : cases) {
        hhdm::setOffset(c.offset);
        EXPECT_EQ(hhdm::getOffset(), c.offset);
        EXPECT_EQ(hhdm::toVirt(c.phys), c.virt) << std::hex << c.phys;
    }
}

TEST_F(HhdmTest, AtRefusesMisalignedAndNullResults) {
    using At = uint64_t (*)(uint64_t);
    // Each lambda fixes one pointee type and returns a plain integer, so the three alignments (1,
    // 8 and a whole page) fit one table of cases.
    const At byte = [](uint64_t p) { return reinterpret_cast<uint64_t>(hhdm::at<uint8_t>(p)); };
    const At word = [](uint64_t p) { return reinterpret_cast<uint64_t>(hhdm::at<uint64_t>(p)); };
    const At table = [](uint64_t p) {
        return reinterpret_cast<uint64_t>(hhdm::at<paging::PageTable>(p));
    };
    struct Case {
        const char* what;
        At at;
        // It is the sum that must be aligned, not phys alone: 0x10004 + 0x2000 = 0x12004 traps for
        // a word although phys is aligned. ~0xFFF + 0x1000 wraps to 0, which traps as null.
        uint64_t offset, phys;
        bool traps;
    };
    const Case cases[] = {
        {"aligned link word", word, 0x10000, 0x2008, false},
        {"link word off by 4", word, 0x10000, 0x2004, true},
        {"virtual misaligned by the offset", word, 0x10004, 0x2000, true},
        {"byte anywhere", byte, 0x10000, 0x2003, false},
        {"table on a page", table, 0x10000, 0x3000, false},
        {"table inside a page", table, 0x10000, 0x3800, true},
        {"table with a half-page offset", table, 0x10800, 0x3000, true},
        {"zero result", byte, 0, 0, true},
        {"zero result by wrapping", word, ~uint64_t{0x0FFF}, 0x1000, true},
    };
    for (const auto& c : cases) {
        hhdm::setOffset(c.offset);
        if (c.traps) {
            EXPECT_THROW(c.at(c.phys), fake::Trapped) << c.what;
        } else {
            EXPECT_EQ(c.at(c.phys), c.phys + c.offset) << c.what;
        }
    }
}

} // namespace
