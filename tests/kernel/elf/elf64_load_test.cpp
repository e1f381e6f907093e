#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "kernel/orik/kelt/elf/dynlink.hpp"
#include "kernel/orik/kelt/elf/elf64_load.hpp"
#include "tests/support/elf_builder.hpp"
#include "tests/support/sim_memory.hpp"

namespace {

using elf_builder::patternByte;
using elf_builder::PT_LOAD;
using mmtest::PAGE;
using namespace paging;

using elf::PF_R;
using elf::PF_W;
using elf::PF_X;

// A program with code, a gap, then data whose tail is zero-filled and whose
// first byte sits 0x234 into its page.
elf_builder::Layout program() {
    elf_builder::Layout l;
    l.entry = 0x401000;
    l.segments = {{PT_LOAD, 0x401000, 0x1800, 0x1800, PF_R | PF_X},
                  {PT_LOAD, 0x404234, 0x100, 0x2000, PF_R | PF_W}};
    return l;
}

Text text(const std::vector<uint8_t>& f) {
    return Text(reinterpret_cast<const char*>(f.data()), f.size());
}

class Elf64LoadTest : public ::testing::Test {
  protected:
    mmtest::SimMemory mem{0x100000, 2 * mmtest::MIB};
    vmm::AddressSpace aspace{};

    void giveFrames(uint64_t count) {
        mmtest::freeFrames(0x100000, count * PAGE);
        aspace.pml4_phys = mmtest::zeroedFrame();
    }

    std::vector<uint8_t> read(uint64_t va, uint64_t len) {
        std::vector<uint8_t> out(len);
        EXPECT_TRUE(dynlink::readUser(aspace, va, out.data(), len)) << std::hex << va;
        return out;
    }
};

TEST_F(Elf64LoadTest, SegmentsGetTheirBytesZeroTailsAndProtections) {
    giveFrames(64);
    const uint64_t before = pmm::freeCount();
    const std::vector<uint8_t> file = elf_builder::build(program());
    const auto image = elf64::load(aspace, text(file));
    ASSERT_TRUE(image.ok()) << errorName(image.error()).ptr;
    EXPECT_EQ(before - pmm::freeCount(), 3u + 2u + 3u) << "three tables, then a frame per page";
    EXPECT_EQ(image.value().entry, 0x401000u);
    EXPECT_EQ(image.value().min_vaddr, 0x401000u);
    EXPECT_EQ(image.value().max_vaddr, 0x406234u);

    const auto code = read(0x401000, 0x1800);
    for (uint64_t i = 0; i < code.size(); ++i)
        ASSERT_EQ(code[i], patternByte(0, i)) << i;
    // Data: zero before the first byte in its page, the file bytes, then zero
    // to the end of the last page.
    const auto data = read(0x404000, 0x3000);
    for (uint64_t i = 0; i < data.size(); ++i) {
        const bool file_part = i >= 0x234 && i < 0x334;
        ASSERT_EQ(data[i], file_part ? patternByte(1, i - 0x234) : 0) << i;
    }
    EXPECT_FALSE(dynlink::userPhys(aspace, 0x403000)) << "the gap stays unmapped";
    EXPECT_FALSE(dynlink::userPhys(aspace, 0x407000));

    const uint64_t code_flags = lookup(aspace.pml4_phys, 0x402000).entry & ~PTE_ADDR_MASK;
    const uint64_t data_flags = lookup(aspace.pml4_phys, 0x405000).entry & ~PTE_ADDR_MASK;
    EXPECT_EQ(code_flags, PTE_PRESENT | PTE_USER);
    EXPECT_EQ(data_flags, PTE_PRESENT | PTE_USER | PTE_WRITE | PTE_NX);
}

TEST_F(Elf64LoadTest, ASharedObjectLoadsAtItsBase) {
    giveFrames(64);
    const elf_builder::SharedFile so = elf_builder::buildShared({});
    constexpr uint64_t BASE = 0x10000000;
    const auto image = elf64::loadShared(aspace, BASE, text(so.bytes));
    ASSERT_TRUE(image.ok()) << errorName(image.error()).ptr;
    EXPECT_EQ(image.value().min_vaddr, BASE);
    // File offset and address agree in the built object.
    const auto bytes = read(BASE, so.bytes.size());
    EXPECT_EQ(std::memcmp(bytes.data(), so.bytes.data(), so.bytes.size()), 0);
    EXPECT_FALSE(dynlink::userPhys(aspace, 0)) << "nothing at the image's own addresses";
}

TEST_F(Elf64LoadTest, FailuresAndWhatTheyLeave) {
    // A bad image maps nothing at all.
    giveFrames(64);
    elf_builder::Layout bad = program();
    bad.segments[1].filesz = 0x3000; // more file bytes than memory
    EXPECT_EQ(elf64::load(aspace, text(elf_builder::build(bad))).error(), Error::BadImage);
    EXPECT_FALSE(dynlink::userPhys(aspace, 0x401000));
    EXPECT_EQ(elf64::load(aspace, text(elf_builder::buildShared({}).bytes)).error(),
              Error::BadImage)
        << "a shared object is not loaded as an executable";

    // Frames run out part-way: the code segment needs 2 pages and 3 tables
    // besides the root.
    giveFrames(1 + 3 + 1);
    const auto short_of_frames = elf64::load(aspace, text(elf_builder::build(program())));
    ASSERT_FALSE(short_of_frames.ok());
    EXPECT_EQ(short_of_frames.error(), Error::OutOfMemory);
    EXPECT_TRUE(dynlink::userPhys(aspace, 0x401000)) << "what was mapped stays";
}

TEST_F(Elf64LoadTest, SegmentsSharingAPageShareOneFrameWithBothProtections) {
    // Code, read-only data and data one after the other, as a default link
    // lays them out: the code's last page holds the first read-only bytes,
    // whose last page holds the first data bytes; the data runs on into a
    // page of its own.
    giveFrames(64);
    const uint64_t before = pmm::freeCount();
    elf_builder::Layout l = program();
    l.segments = {{PT_LOAD, 0x401000, 0x810, 0x810, PF_R | PF_X},
                  {PT_LOAD, 0x401810, 0x1000, 0x1000, PF_R},
                  {PT_LOAD, 0x402810, 0x100, 0x1000, PF_R | PF_W}};
    ASSERT_TRUE(elf64::load(aspace, text(elf_builder::build(l))).ok());
    EXPECT_EQ(before - pmm::freeCount(), 3u + 3u) << "three tables, one frame per page";

    const auto bytes = read(0x401000, 0x3000);
    for (uint64_t i = 0; i < bytes.size(); ++i) {
        const uint8_t want = i < 0x810    ? patternByte(0, i)
                             : i < 0x1810 ? patternByte(1, i - 0x810)
                             : i < 0x1910 ? patternByte(2, i - 0x1810)
                                          : 0;
        ASSERT_EQ(bytes[i], want) << std::hex << i;
    }
    EXPECT_EQ(lookup(aspace.pml4_phys, 0x401000).entry & ~PTE_ADDR_MASK, PTE_PRESENT | PTE_USER)
        << "R-X and R-- together: executable, not writable";
    EXPECT_EQ(lookup(aspace.pml4_phys, 0x402000).entry & ~PTE_ADDR_MASK,
              PTE_PRESENT | PTE_USER | PTE_WRITE | PTE_NX)
        << "R-- and RW- together: writable, not executable";
    EXPECT_EQ(lookup(aspace.pml4_phys, 0x403000).entry & ~PTE_ADDR_MASK,
              PTE_PRESENT | PTE_USER | PTE_WRITE | PTE_NX)
        << "the data's own page keeps the data's protections";
}

TEST_F(Elf64LoadTest, AWritableAndExecutableSegmentGetsWritableExecutablePages) {
    giveFrames(64);
    elf_builder::Layout l = program();
    // Code that writes into itself: one segment, both flags, over two pages
    // and a zero-filled tail.
    l.segments = {{PT_LOAD, 0x401000, 0x1200, 0x1800, PF_R | PF_W | PF_X}};
    const auto image = elf64::load(aspace, text(elf_builder::build(l)));
    ASSERT_TRUE(image.ok()) << errorName(image.error()).ptr;
    EXPECT_EQ(image.value().segments, 1u);
    for (const uint64_t page : {0x401000ull, 0x402000ull})
        EXPECT_EQ(lookup(aspace.pml4_phys, page).entry & ~PTE_ADDR_MASK,
                  PTE_PRESENT | PTE_USER | PTE_WRITE)
            << std::hex << page << ": writable, and no PTE_NX";
    const auto bytes = read(0x401000, 0x2000);
    for (uint64_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], i < 0x1200 ? patternByte(0, i) : 0) << std::hex << i;
}

TEST_F(Elf64LoadTest, ASharedPageTakesTheUnionOfTheProtections) {
    struct Case {
        uint32_t first, second;
        std::optional<uint64_t> want; // none: refused
    } cases[] = {
        {PF_R | PF_X, PF_R | PF_W, std::nullopt},
        {PF_R | PF_W, PF_R | PF_X, std::nullopt},
        {PF_R | PF_W | PF_X, PF_R, PTE_WRITE},
        {PF_R, PF_W | PF_X, PTE_WRITE},
        {PF_R, PF_R | PF_W, PTE_WRITE | PTE_NX},
        {PF_R | PF_W, PF_R, PTE_WRITE | PTE_NX},
        {PF_R, PF_R | PF_X, 0},
        {PF_R | PF_X, PF_R, 0},
        {PF_R, PF_R, PTE_NX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        giveFrames(64);
        const uint64_t before = pmm::freeCount();
        elf_builder::Layout l = program();
        l.segments = {{PT_LOAD, 0x401000, 0x10, 0x10, c.first},
                      {PT_LOAD, 0x401800, 0x10, 0x10, c.second}};
        const auto image = elf64::load(aspace, text(elf_builder::build(l)));
        if (!c.want) {
            // Refused while planning: not a frame taken, not a page mapped.
            ASSERT_FALSE(image.ok());
            EXPECT_EQ(image.error(), Error::BadImage);
            EXPECT_EQ(pmm::freeCount(), before);
            EXPECT_FALSE(dynlink::userPhys(aspace, 0x401000));
            continue;
        }
        ASSERT_TRUE(image.ok()) << errorName(image.error()).ptr;
        EXPECT_EQ(lookup(aspace.pml4_phys, 0x401000).entry & ~PTE_ADDR_MASK,
                  PTE_PRESENT | PTE_USER | *c.want);
        const auto page = read(0x401000, 0x1000);
        EXPECT_EQ(page[0], patternByte(0, 0));
        EXPECT_EQ(page[0x800], patternByte(1, 0));
    }
}

TEST_F(Elf64LoadTest, WhereSegmentsOverlapTheLaterOnesBytesAndZerosWin) {
    giveFrames(64);
    elf_builder::Layout l = program();
    // The second segment lies inside the first: 0x10 file bytes, then zeros
    // up to 0x401500.
    l.segments = {{PT_LOAD, 0x401000, 0x800, 0x800, PF_R | PF_X},
                  {PT_LOAD, 0x401400, 0x10, 0x100, PF_R}};
    ASSERT_TRUE(elf64::load(aspace, text(elf_builder::build(l))).ok());
    const auto page = read(0x401000, 0x1000);
    for (uint64_t i = 0; i < page.size(); ++i) {
        const uint8_t want = i >= 0x400 && i < 0x410   ? patternByte(1, i - 0x400)
                             : i >= 0x410 && i < 0x500 ? 0
                             : i < 0x800               ? patternByte(0, i)
                                                       : 0;
        ASSERT_EQ(page[i], want) << std::hex << i;
    }

    // A page mapped before the image is not one of its own: it is replaced.
    giveFrames(64);
    constexpr uint64_t STALE = 0x1000000;
    ASSERT_TRUE(vmm::mapPage(aspace, 0x401000, STALE, PTE_USER | PTE_WRITE).ok());
    ASSERT_TRUE(elf64::load(aspace, text(elf_builder::build(program()))).ok());
    EXPECT_NE(lookup(aspace.pml4_phys, 0x401000).page_phys, STALE);
    EXPECT_EQ(lookup(aspace.pml4_phys, 0x401000).entry & ~PTE_ADDR_MASK, PTE_PRESENT | PTE_USER);
}

TEST(Elf64PageFlags, FollowTheSegmentFlags) {
    const struct {
        uint32_t p_flags;
        uint64_t page_flags;
    } cases[] = {
        {0, PTE_USER | PTE_NX},
        {PF_R, PTE_USER | PTE_NX}, // readable is the default
        {PF_W, PTE_USER | PTE_WRITE | PTE_NX},
        {PF_X, PTE_USER},
        {PF_W | PF_X, PTE_USER | PTE_WRITE},
        {PF_R | PF_W | PF_X, PTE_USER | PTE_WRITE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(elf64::pageFlags(c.p_flags), c.page_flags) << c.p_flags;
}

TEST_F(Elf64LoadTest, TheMostHeadersOverTheSamePagesPlaceEachPageOnce) {
    // Every segment ends at the same page boundary and starts 16 bytes after
    // the one CYCLE headers before it; data and read-only data alternate.
    // The segments of the last, partial round lie over all earlier ones:
    // their file bytes survive, each in its own 16 bytes, and zeros from
    // there on.
    constexpr uint64_t HEADERS = elf64::MAX_PROGRAM_HEADERS, CYCLE = 200;
    constexpr uint64_t LAST_ROUND = HEADERS / CYCLE * CYCLE, SURVIVORS = HEADERS - LAST_ROUND;
    constexpr uint64_t PAGES = 8, START = 0x401000, END = START + PAGES * PAGE;
    giveFrames(64);
    elf_builder::Layout l;
    l.entry = START;
    for (uint64_t i = 0; i < HEADERS; ++i) {
        const uint64_t at = START + 16 * (i % CYCLE);
        l.segments.push_back({PT_LOAD, at, 16, END - at, i % 2 ? PF_R | PF_W : PF_R});
    }
    std::vector<uint8_t> file = elf_builder::build(l);
    elf64::Plan plan{};
    ASSERT_TRUE(elf64::planLoad(text(file), plan).ok());
    EXPECT_EQ(plan.image.segments, HEADERS);
    EXPECT_EQ(plan.run_count, 1u);

    // Placing reads the plan, never the program headers again.
    std::memset(file.data() + 64, 0xEE, HEADERS * 56);
    const uint64_t before = pmm::freeCount();
    ASSERT_TRUE(elf64::place(aspace, plan).ok());
    EXPECT_EQ(before - pmm::freeCount(), 3u + PAGES) << "three tables, then one frame per page";

    const auto bytes = read(START, PAGES * PAGE);
    for (uint64_t o = 0; o < bytes.size(); ++o) {
        const uint8_t want = o < 16 * SURVIVORS ? patternByte(LAST_ROUND + o / 16, o % 16) : 0;
        ASSERT_EQ(bytes[o], want) << std::hex << o;
    }
    for (uint64_t page = START; page < END; page += PAGE)
        EXPECT_EQ(lookup(aspace.pml4_phys, page).entry & ~PTE_ADDR_MASK,
                  PTE_PRESENT | PTE_USER | PTE_WRITE | PTE_NX)
            << std::hex << page;
}

} // namespace
