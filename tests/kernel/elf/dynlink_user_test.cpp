#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/orik/kelt/elf/dynlink.hpp"
#include "kernel/orik/kelt/mm/uaccess.hpp"
#include "tests/support/sim_memory.hpp"

namespace {

using namespace paging;
using mmtest::entryAt;
using mmtest::PAGE;

// A space being built, never current: reached through its own tables. Two
// user pages mapped to frames that are not neighbours, so a copy that ran on
// from the first frame instead of walking again would land elsewhere.
constexpr uint64_t LOW = 0x400000;
constexpr uint64_t FRAME_A = 0x130000;
constexpr uint64_t FRAME_B = 0x120000;
constexpr uint64_t RO_PAGE = 0x402000; // mapped read-only: the builder writes it anyway
constexpr uint64_t FRAME_RO = 0x128000;
constexpr uint64_t BIG = 0x40000000; // a 2 MiB page, frame at 2 MiB
constexpr uint64_t BIG_FRAME = 0x200000;

class DynlinkUserTest : public ::testing::Test {
  protected:
    mmtest::SimMemory mem{0x100000, 4 * mmtest::MIB};
    vmm::AddressSpace aspace{};

    void SetUp() override {
        mmtest::freeFrames(0x100000, 16 * PAGE);
        aspace.pml4_phys = mmtest::zeroedFrame();
        const uint64_t root = aspace.pml4_phys;
        ASSERT_TRUE(map4k(root, LOW, FRAME_A, PTE_USER | PTE_WRITE).ok());
        ASSERT_TRUE(map4k(root, LOW + PAGE, FRAME_B, PTE_USER | PTE_WRITE).ok());
        ASSERT_TRUE(map4k(root, RO_PAGE, FRAME_RO, PTE_USER).ok());
        ASSERT_TRUE(map4k(root, BIG + 0x400000, FRAME_RO, PTE_USER).ok());
        entryAt(root, BIG, 2) = BIG_FRAME | PTE_PRESENT | PTE_WRITE | PTE_USER | PTE_LARGE;
        for (uint64_t f : {FRAME_A, FRAME_B, FRAME_RO})
            std::memset(hhdm::at<uint8_t>(f), 0, PAGE);
    }

    uint8_t* frame(uint64_t phys) { return hhdm::at<uint8_t>(phys); }
};

TEST_F(DynlinkUserTest, UserPhysIsThePageThatHoldsTheAddress) {
    struct Case {
        const char* what;
        uint64_t va;
        std::optional<uint64_t> want;
    } cases[] = {
        {"first byte of a page", LOW, FRAME_A},
        {"inside the second page", LOW + PAGE + 0x123, FRAME_B},
        {"2 MiB page: frame plus the 4 KiB part", BIG + 0x3456, BIG_FRAME + 0x3000},
        {"last page of the 2 MiB page", BIG + 0x1FFFFF, BIG_FRAME + 0x1FF000},
        {"unmapped leaf", LOW + 3 * PAGE, std::nullopt},
        {"no level-4 entry", 0x7F0000000000ull, std::nullopt},
        {"kernel half", 0xFFFFFFFF80000000ull, std::nullopt},
        {"not canonical", 0x0000800000000000ull, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dynlink::userPhys(aspace, c.va), c.want) << c.what;
}

TEST_F(DynlinkUserTest, CopiesGoPageByPageThroughEachPagesOwnFrame) {
    // 16 bytes from 8 before the boundary: 8 land at the end of frame A, 8 at
    // the start of frame B.
    uint8_t src[16];
    for (int i = 0; i < 16; ++i)
        src[i] = static_cast<uint8_t>(i + 1);
    ASSERT_TRUE(dynlink::writeUser(aspace, LOW + PAGE - 8, src, sizeof src));
    EXPECT_EQ(std::memcmp(frame(FRAME_A) + PAGE - 8, src, 8), 0);
    EXPECT_EQ(std::memcmp(frame(FRAME_B), src + 8, 8), 0);
    EXPECT_EQ(frame(FRAME_A + PAGE)[0], mmtest::GARBAGE) << "ran on past frame A";

    uint8_t back[16] = {};
    ASSERT_TRUE(dynlink::readUser(aspace, LOW + PAGE - 8, back, sizeof back));
    EXPECT_EQ(std::memcmp(back, src, sizeof src), 0);

    // A read-only page is written all the same; protections are not consulted.
    const uint8_t code[] = {0x0F, 0x05};
    EXPECT_TRUE(dynlink::writeUser(aspace, RO_PAGE + 0x10, code, sizeof code));
    EXPECT_EQ(frame(FRAME_RO)[0x10], 0x0F);
}

TEST_F(DynlinkUserTest, UnmappedOrOutsideRangesFail) {
    uint8_t buf[32];
    std::memset(buf, 0x5A, sizeof buf);
    // The page after the read-only one is not mapped: the earlier piece is
    // copied, then the copy fails.
    EXPECT_FALSE(dynlink::writeUser(aspace, RO_PAGE + PAGE - 4, buf, 8));
    EXPECT_EQ(frame(FRAME_RO)[PAGE - 1], 0x5A);
    EXPECT_FALSE(dynlink::readUser(aspace, 0x7F0000000000ull, buf, 8));
    // Ranges that reach the kernel half or wrap are refused before anything
    // is copied, even where their first page is mapped.
    ASSERT_TRUE(map4k(aspace.pml4_phys, 0x00007FFFFFFFF000ull, FRAME_B, PTE_USER | PTE_WRITE).ok());
    EXPECT_FALSE(dynlink::writeUser(aspace, 0x00007FFFFFFFFFF8ull, buf, 16));
    EXPECT_EQ(frame(FRAME_B)[PAGE - 8], 0);
    EXPECT_FALSE(dynlink::writeUser(aspace, LOW, buf, ~0ull));
    EXPECT_EQ(frame(FRAME_A)[0], 0);
    // Nothing to copy is always fine.
    EXPECT_TRUE(dynlink::readUser(aspace, 0x7F0000000000ull, buf, 0));
}

TEST_F(DynlinkUserTest, U64WritesAreAlignedAndLittleEndian) {
    ASSERT_TRUE(dynlink::writeUserU64(aspace, LOW + 0x18, 0x1122334455667788ull).ok());
    const uint8_t want[] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(std::memcmp(frame(FRAME_A) + 0x18, want, 8), 0);

    const Status misaligned = dynlink::writeUserU64(aspace, LOW + 0x24, 1);
    ASSERT_FALSE(misaligned.ok());
    EXPECT_EQ(misaligned.error(), Error::MapFailed);
    EXPECT_EQ(frame(FRAME_A)[0x24], 0) << "a misaligned write touched memory";

    const Status unmapped = dynlink::writeUserU64(aspace, LOW + 3 * PAGE, 1);
    ASSERT_FALSE(unmapped.ok());
    EXPECT_EQ(unmapped.error(), Error::MapFailed);
}

// The page of the last access that userAtNear tests first: it must follow
// every hop between pages (frames that are not neighbours, a 2 MiB page),
// and a page that is unmapped or refused never takes its place.
TEST_F(DynlinkUserTest, NearAccessesFollowEveryPageChange) {
    static bool refuse_ro = false;
    dynlink::PageMemo memo;
    memo.hook = [](uint64_t phys) { return !(refuse_ro && phys == FRAME_RO); };
    struct Step {
        uint64_t va;
        bool refuse_ro;
    } steps[] = {
        {LOW + 8, false},           {LOW + 0xFF8, false},       {LOW + PAGE, false},
        {LOW + 0x10, false},        {LOW + 3 * PAGE, false},    {LOW + 3 * PAGE + 8, false},
        {LOW + 0x20, false},        {LOW + PAGE + 0x30, false}, {RO_PAGE + 0x40, true},
        {RO_PAGE + 0x48, true},     {LOW + PAGE + 0x48, false}, {RO_PAGE + 0x50, false},
        {BIG + 0x1234, false},      {BIG + 0x1FF008, false},    {LOW + 0x60, false},
        {0x7F0000000000ull, false}, {0x7F0000000008ull, false}, {LOW + 0x68, false},
        {uaccess::USER_MAX, false}, {BIG + 0x1FF010, false},    {RO_PAGE + 0x58, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << step.va);
        refuse_ro = step.refuse_ro;
        const std::optional<uint64_t> phys = dynlink::userPhys(aspace, step.va);
        uint8_t* want = phys && !(step.refuse_ro && *phys == FRAME_RO)
                            ? frame(*phys) + step.va % PAGE
                            : nullptr;
        EXPECT_EQ(dynlink::userAtNear(memo, aspace, step.va), want);
    }
}

TEST(DynlinkUserKernelHalf, TheUserHalfsEndIsNoPageOfASpace) {
    // A space made by vmm shares the kernel half: a walk finds the kernel's
    // page just past the user half. The user-half check in front of the
    // walk is what keeps a builder from writing it.
    mmtest::SimMemory mem{0x100000, 2 * mmtest::MIB};
    mmtest::freeFrames(0x100000, 16 * PAGE);
    const uint64_t kernel_page = mmtest::zeroedFrame();
    ASSERT_NE(mmtest::bootKernelHalf(kernel_page), 0u);
    const auto space = vmm::createAddressSpace();
    ASSERT_TRUE(space);
    ASSERT_TRUE(lookup(space->pml4_phys, mmtest::KERNEL_HALF).mapped) << "no kernel half to share";
    uint8_t buf[16];
    std::memset(buf, 0x5A, sizeof buf);
    for (const uint64_t va : {uaccess::USER_MAX, uaccess::USER_MAX + 8, mmtest::KERNEL_HALF}) {
        SCOPED_TRACE(testing::Message() << std::hex << va);
        EXPECT_FALSE(dynlink::userPhys(*space, va));
        EXPECT_FALSE(dynlink::writeUserU64(*space, va, 0x1122334455667788ull).ok());
        EXPECT_FALSE(dynlink::writeUser(*space, va, buf, 8));
        EXPECT_FALSE(dynlink::readUser(*space, va, buf, 8));
        dynlink::PageMemo memo;
        EXPECT_EQ(dynlink::userAt(memo, *space, va), nullptr);
    }
    for (uint64_t i = 0; i < PAGE; ++i)
        ASSERT_EQ(hhdm::at<uint8_t>(kernel_page)[i], 0) << i;
}

} // namespace
