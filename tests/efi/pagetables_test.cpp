/*
 * Checks the page tables built for the kernel, first range by range through PageTableBuilder and
 * then through the complete pagetables::build stage. Table pages come from a host-memory pool in
 * the fixture tests and from the fake firmware in the stage tests. Physical and host addresses are
 * the same for these pages, so page_walk::leaf can follow the finished tables from the root and
 * return the entry found. A page budget makes allocation fail at a chosen point.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "efi/pagetables.hpp"
#include "tests/fakes/fake_hw.hpp"
#include "tests/support/firmware_fixture.hpp"
#include "tests/support/hex.hpp"
#include "tests/support/page_walk.hpp"

namespace {

using pagetables::HHDM_OFFSET;
using pagetables::PageTableBuilder;

// Table pages for the builder: host pages (physical == host address), at most
// `budget` of them.
struct PagePool {
    // A negative budget means no limit, a positive one counts down with each page, and 0 refuses.
    int64_t budget = -1;
    std::vector<void*> pages;
    // Builders only keep addresses into these pages, so their tables cannot be walked once the
    // pool is gone.
    ~PagePool() {
        for (void* p : pages)
            std::free(p);
    }
};
// poolPage takes no context argument, so it finds its pool here. SetUp must set the pointer before
// any builder asks for a page, because poolPage does not test it for null.
PagePool* pool = nullptr;

std::optional<efi::Block> poolPage() {
    if (pool->budget == 0)
        return {};
    if (pool->budget > 0)
        --pool->budget;
    // Page alignment keeps the low 12 bits of the address clear, where a table entry stores its
    // flags.
    void* p = std::aligned_alloc(4096, 4096);
    std::memset(p, 0xA5, 4096); // the builder must zero what it takes
    pool->pages.push_back(p);
    return efi::Block{reinterpret_cast<uint64_t>(p), 4096};
}

class PageTablesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        pool = &pages;
    }
    void TearDown() override { pool = nullptr; }

    // The root page is taken from the budget too, so fresh(4) leaves three pages for lower tables.
    // All builders of a test share the pool, and a later call also changes the budget of the
    // earlier ones.
    PageTableBuilder fresh(int64_t budget = -1) {
        pages.budget = budget;
        return pagetables::newPageTables(poolPage);
    }
    // Returns the entire entry, address and flags together, or nothing if the address is unmapped.
    // 0x3 is present plus writable, so a page at 0x7000 reads as 0x7003.
    std::optional<uint64_t> leaf(const PageTableBuilder& b, uint64_t va) {
        bool bad = false;
        auto e = page_walk::leaf(b.root, va, &bad);
        EXPECT_FALSE(bad) << "a table entry with bits other than 0x3";
        return e;
    }
    PagePool pages;
};

TEST_F(PageTablesTest, RangesBecomeWholePagesWithPresentWritableLeaves) {
    struct Case {
        const char* what;
        uint64_t virt, phys, len;
        std::vector<std::pair<uint64_t, uint64_t>> mapped; // va -> leaf entry
        std::vector<uint64_t> unmapped;
    };
    // Starts round down to a page and ends round up. One byte at 0x1fff therefore maps page
    // 0x1000, and 0x1001 bytes from physical 0x123456 take the pages 0x123000 and 0x124000. The
    // crossing case has its two pages on either side of 0x40000000, so they share no page table or
    // directory. In the last row 0xffffffffffffe800 + 0x1800 is exactly 2^64: the end wraps to 0
    // in 64 bits, yet the range is valid.
    const Case cases[] = {
        {"length 0", 0x1000, 0x1000, 0, {}, {0x0, 0x1000}},
        {"length 1 at 0x1fff", 0x1fff, 0x1fff, 1, {{0x1000, 0x1003}}, {0x0, 0x2000}},
        {"crossing 2 MiB and 1 GiB",
         0x3ffff000,
         0x7000,
         0x2000,
         {{0x3ffff000, 0x7003}, {0x40000000, 0x8003}},
         {0x3fffe000, 0x40001000}},
        {"unaligned physical start",
         0xffffffff80000000ull,
         0x123456,
         0x1001,
         {{0xffffffff80000000ull, 0x123003}, {0xffffffff80001000ull, 0x124003}},
         {0xffffffff80002000ull}},
        // The last table of each level, up to the last byte there is.
        {"the top page of the address space",
         0xfffffffffffff000ull,
         0x9000,
         0x1000,
         {{0xfffffffffffff000ull, 0x9003}},
         {0xffffffffffffe000ull}},
        {"two pages ending at the last byte",
         0xffffffffffffe800ull,
         0x9800,
         0x1800,
         {{0xffffffffffffe000ull, 0x9003}, {0xfffffffffffff000ull, 0xa003}},
         {0xffffffffffffd000ull}},
    };
    for (const Case& c : cases) {
        auto b = fresh();
        ASSERT_NE(b.root, 0u);
        EXPECT_TRUE(pagetables::bootMapRange(b, c.virt, c.phys, c.len)) << c.what;
        for (auto [va, entry] : c.mapped)
            EXPECT_EQ(leaf(b, va), entry) << c.what << std::hex << " va " << va;
        for (uint64_t va : c.unmapped)
            EXPECT_EQ(leaf(b, va), std::nullopt) << c.what << std::hex << " va " << va;
    }
    auto b = fresh();
    // Counted after fresh(), which has already taken the root.
    size_t taken = pages.pages.size();
    EXPECT_TRUE(pagetables::bootMapRange(b, 0x5000, 0x5000, 0));
    EXPECT_EQ(pages.pages.size(), taken) << "an empty range takes no tables";
}

TEST_F(PageTablesTest, RemappingAPageKeepsTheLastAddress) {
    auto b = fresh();
    ASSERT_TRUE(pagetables::bootMapRange(b, 0x200000, 0x1000, 0x1000));
    ASSERT_TRUE(pagetables::bootMapRange(b, 0x200000, 0x9000, 0x1000));
    EXPECT_EQ(leaf(b, 0x200000), 0x9003u);
    // Root, PDPT, PD and page table: the second mapping reuses all four and only overwrites the
    // leaf.
    EXPECT_EQ(pages.pages.size(), 4u);
}

TEST_F(PageTablesTest, TablePagesGrowLinearlyWithTheMappedSize) {
    auto b = fresh();
    // The range starts on a 1 GiB boundary, so a single PD covers it, with 1 GiB / 2 MiB = 512
    // page tables below.
    ASSERT_TRUE(pagetables::bootMapRange(b, HHDM_OFFSET + 0x40000000, 0x40000000, 1ull << 30));
    // Root, one PDPT, one PD and one page table per 2 MiB.
    EXPECT_EQ(pages.pages.size(), 3u + 512u);
    EXPECT_EQ(leaf(b, HHDM_OFFSET + 0x7ffff000), 0x7ffff003u);
}

TEST_F(PageTablesTest, FailuresLeaveWhatWasBuilt) {
    auto none = fresh(0);
    EXPECT_EQ(none.root, 0u);
    EXPECT_TRUE(none.exhausted);
    // A builder without a root must refuse the range; walking on would write to a table at address
    // 0.
    EXPECT_FALSE(pagetables::bootMapRange(none, 0x1000, 0x1000, 0x1000));

    // Root and three tables: the first 2 MiB maps, the next needs a fourth.
    auto b = fresh(4);
    // 0x1ff000 is the last page of the first 2 MiB and 0x200000 the first of the next. The failure
    // on the second page does not undo the first.
    EXPECT_FALSE(pagetables::bootMapRange(b, 0x1ff000, 0x1ff000, 0x2000));
    EXPECT_TRUE(b.exhausted);
    EXPECT_EQ(leaf(b, 0x1ff000), 0x1ff003u);

    // One byte past the top of the address space is an internal fault, and
    // so is a length whose pages would wrap.
    struct Wrap {
        uint64_t virt, len;
        const char* text;
    };
    // The first two ranges end at 2^64 + 1. In the third, rounding the length 0xfffffffffffff7ff
    // up to whole pages wraps already, and that is reported instead of the end of the range, which
    // would wrap as well.
    const Wrap wraps[] = {
        {0xfffffffffffff000ull, 0x1001, "映射越过地址空间顶端"},
        {0xffffffffffffffffull, 2, "映射越过地址空间顶端"},
        {0x1000, ~0ull - 0x800, "映射长度溢出"},
    };
    for (const Wrap& w : wraps) {
        fake::reset();
        auto top = fresh();
        EXPECT_THROW(pagetables::bootMapRange(top, w.virt, 0, w.len), fake::Halted) << w.text;
        EXPECT_EQ(fake::hw().serial(),
                  std::string("[initvorn] 装载失败：内部检查失败：") + w.text + "\r\n");
    }

    // A large-page entry on the walk fails without taking pages.
    auto large = fresh();
    // Root entry 1 covers the addresses from 1 << 39. Bit 7 of 0x83 marks a large page, so the
    // address in the entry is not that of a table and must not be followed as one.
    reinterpret_cast<uint64_t*>(large.root)[1] = 0x40000000 | 0x83;
    EXPECT_FALSE(pagetables::bootMapRange(large, 1ull << 39, 0, 0x1000));
    // The flag stays clear to tell this failure from running out of pages.
    EXPECT_FALSE(large.exhausted);
}

// A first-pass map in a buffer, with the firmware's 48-byte stride.
struct Map {
    // Six 8-byte words per descriptor make the 48-byte stride and keep each record aligned.
    std::vector<uint64_t> words;
    memmap::MemoryMapView view;
    explicit Map(std::vector<efi::MemoryDescriptor> ds) : words(ds.size() * 6, 0) {
        for (size_t i = 0; i < ds.size(); ++i)
            std::memcpy(&words[i * 6], &ds[i], sizeof ds[i]);
        // The view stores the address of the vector's memory, so words must not be resized
        // afterwards, and a copied Map would still read the original's buffer.
        view = {1, 48, ds.size(), 1, reinterpret_cast<uint64_t>(words.data())};
    }
};

efi::MemoryDescriptor desc(uint32_t type, uint64_t base, uint64_t pages) {
    efi::MemoryDescriptor d{};
    d.type = type;
    d.physical_start = base;
    d.number_of_pages = pages;
    return d;
}

TEST_F(PageTablesTest, RamTypesAreMappedTwiceAndOthersNotAtAll) {
    // Conventional, persistent and ACPI NVS memory are expected in both mappings. Runtime data,
    // MMIO and type 15 are expected in neither, and the LoaderData range has no pages to map.
    Map map({desc(efi::ConventionalMemory, 0x100000, 3),
             desc(efi::RuntimeServicesData, 0x200000, 1), desc(efi::MemoryMappedIO, 0xfec00000, 1),
             desc(efi::PersistentMemory, 0x300000, 1), desc(15, 0x400000, 1),
             desc(efi::LoaderData, 0x500000, 0), desc(efi::ACPIMemoryNVS, 0x600000, 1)});
    auto b = fresh();
    ASSERT_TRUE(pagetables::mapMemoryMap(b, map.view));
    for (uint64_t pa : {0x100000ull, 0x101000ull, 0x102000ull, 0x300000ull, 0x600000ull}) {
        EXPECT_EQ(leaf(b, pa), pa | 3) << std::hex << pa;
        EXPECT_EQ(leaf(b, HHDM_OFFSET + pa), pa | 3) << std::hex << pa;
    }
    for (uint64_t pa : {0x103000ull, 0x200000ull, 0xfec00000ull, 0x400000ull, 0x500000ull}) {
        EXPECT_EQ(leaf(b, pa), std::nullopt) << std::hex << pa;
        EXPECT_EQ(leaf(b, HHDM_OFFSET + pa), std::nullopt) << std::hex << pa;
    }
    EXPECT_EQ(fake::hw().serial(), "");
}

TEST_F(PageTablesTest, MappingFailuresNameTheRange) {
    struct Case {
        int64_t budget;
        const char* line;
    };
    // The identity mapping of this range needs four tables, root included. Two pages run out
    // inside it; four are just enough, and the HHDM mapping then fails at its first table, because
    // it lies under another root entry.
    const Case cases[] = {
        {2, "[initvorn] 恒等映射失败 base=0x100000 len=0x3000 类型=7 表耗尽=1\r\n"},
        {4, "[initvorn] HHDM 映射失败 base=0x100000 len=0x3000\r\n"},
    };
    for (const Case& c : cases) {
        fake::reset();
        Map map({desc(efi::ConventionalMemory, 0x100000, 3)});
        auto b = fresh(c.budget);
        EXPECT_FALSE(pagetables::mapMemoryMap(b, map.view));
        EXPECT_EQ(fake::hw().serial(), c.line);
    }
}

TEST_F(PageTablesTest, TheFramebufferMovesIntoTheDirectMap) {
    loader_abi::Framebuffer fb{};
    fb.addr = 0x80000000;
    // Height times pitch is the mapped length: 1024 * 4096 = 0x400000, which makes 0x803ff000 the
    // last page.
    fb.height = 1024;
    fb.pitch = 4096;
    auto b = fresh();
    ASSERT_TRUE(pagetables::mapFramebuffer(b, fb));
    EXPECT_EQ(fb.addr, 0xffff800080000000ull);
    EXPECT_EQ(leaf(b, 0xffff800080000000ull), 0x80000003u);
    EXPECT_EQ(leaf(b, 0xffff8000803ff000ull), 0x803ff003u);
    EXPECT_EQ(leaf(b, 0xffff800080400000ull), std::nullopt);

    // Out of tables: the address stays physical.
    fb.addr = 0x90000000;
    // The single page goes to the root, so the mapping fails at its first lower table. The address
    // may only be changed after the mapping has succeeded.
    auto dry = fresh(1);
    EXPECT_FALSE(pagetables::mapFramebuffer(dry, fb));
    EXPECT_EQ(fb.addr, 0x90000000u);
}

// The page-table stage of both boot programs, with table pages from the
// firmware: a kernel of two pages, a firmware table and a framebuffer, each
// in a 1 GiB slot of its own, so each step needs tables of its own.
struct Stage {
    Map map{
        {desc(efi::ConventionalMemory, 0x100000, 3), desc(efi::RuntimeServicesData, 0x200000, 1)}};
    loader_abi::Framebuffer fb{};
    pagetables::KernelSpace space;

    explicit Stage(pagetables::RamMapping ram) {
        fb.addr = 0x80000000;
        fb.height = 2;
        fb.pitch = 4096;
        space.ram = ram;
        space.kernel.virt_base = 0xffffffff80000000ull;
        space.kernel.phys_base = 0x400000;
        space.kernel.image_size = 0x2000;
        // The address sits in slot 1 and not in slot 0, so a filled slot has to be found wherever
        // it is.
        space.firmware_tables[1] = 0x40000000;
        // The stage changes fb.addr through this pointer. It refers to the Stage's own member, so
        // a copied Stage would still point at the original's framebuffer.
        space.framebuffer = &fb;
    }
};

TEST(PageTableStage, MapsRamTheKernelFirmwareTablesAndTheFramebuffer) {
    using pagetables::RamMapping;
    for (RamMapping ram : {RamMapping::identity_and_direct, RamMapping::direct_only}) {
        fake_fw::Installed machine;
        Stage stage(ram);
        const PageTableBuilder b = pagetables::build(stage.map.view, stage.space);
        ASSERT_NE(b.root, 0u);
        const bool identity = ram == RamMapping::identity_and_direct;
        auto leaf = [&](uint64_t va) { return page_walk::leaf(b.root, va); };
        // With direct_only, RAM is reachable through the HHDM alone and the low address has no
        // entry.
        EXPECT_EQ(leaf(0x102000), identity ? std::optional<uint64_t>(0x102003) : std::nullopt);
        EXPECT_EQ(leaf(HHDM_OFFSET + 0x102000), 0x102003u);
        EXPECT_EQ(leaf(HHDM_OFFSET + 0x200000), std::nullopt) << "runtime data is not RAM here";
        // The kernel's second page: 0x400000 + 0x1000, plus the flags 0x3.
        EXPECT_EQ(leaf(0xffffffff80001000ull), 0x401003u);
        EXPECT_EQ(leaf(0xffffffff80002000ull), std::nullopt);
        EXPECT_EQ(leaf(HHDM_OFFSET + 0x40000000), 0x40000003u);
        EXPECT_EQ(leaf(HHDM_OFFSET + 0x40001000), std::nullopt) << "one page per table";
        // Two lines of 4096 bytes make two pages, and this is the second.
        EXPECT_EQ(leaf(HHDM_OFFSET + 0x80001000), 0x80001003u);
        EXPECT_EQ(stage.fb.addr, HHDM_OFFSET + 0x80000000);
        EXPECT_EQ(fake::hw().serial(),
                  "[initvorn] 页表就绪 PML4=" + hexfmt::hexShort(b.root) + "\r\n");
    }
}

// Out of table pages at each step in turn: each stops with its own text, in
// the order of the steps, and no stop comes after the report line.
TEST(PageTableStage, EachStepStopsWithItsOwnTextWhenPagesRunOut) {
    const std::vector<std::string> steps = {
        "[initvorn] 装载失败：页表根分配失败\r\n", "[initvorn] 装载失败：内存区映射失败\r\n",
        "[initvorn] 装载失败：内核映像映射失败\r\n", "[initvorn] 装载失败：固件表映射失败\r\n",
        "[initvorn] 装载失败：帧缓冲映射失败\r\n"};
    std::vector<std::string> seen;
    // Each round allows one page more on a new machine. The tables add up to 14: the root, three
    // each for the identity mapping, the direct map and the kernel, and two each for the firmware
    // table and the framebuffer, which share the direct map's PDPT. Every step thus has budgets at
    // which it is the one to fail.
    for (int64_t budget = 0;; ++budget) {
        // Ends the loop if the stage keeps halting however many pages it gets.
        ASSERT_LT(budget, 64) << "the stage never succeeded";
        fake_fw::Installed machine;
        machine.fw.pages_budget = budget;
        Stage stage(pagetables::RamMapping::identity_and_direct);
        try {
            pagetables::build(stage.map.view, stage.space);
        } catch (const fake::Halted&) {
            const std::string out = fake::hw().serial();
            // Searches from the end because detail lines, such as a failed range, may be logged
            // before the stop text.
            const std::string stop = out.substr(out.rfind("[initvorn] 装载失败："));
            // Neighbouring budgets often stop in the same step. Only adjacent repeats are dropped,
            // so a step failing out of order would still show up in the final comparison.
            if (seen.empty() || seen.back() != stop)
                seen.push_back(stop);
            if (stop == steps.back())
                EXPECT_EQ(stage.fb.addr, 0x80000000u) << "a failed mapping leaves it physical";
            continue;
        }
        // rfind with position 0 matches only at the start, so the report line must be the first
        // output of a successful run.
        EXPECT_EQ(fake::hw().serial().rfind("[initvorn] 页表就绪 PML4=", 0), 0u);
        break;
    }
    EXPECT_EQ(seen, steps);
}

} // namespace
