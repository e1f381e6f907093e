// The page-table walker on its own, over a small simulated RAM that is
// deliberately not at its host address: every table access must go through
// the caller's pointer hook, and every new table through its page source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "hal/mem/ptwalk.hpp"

namespace {

using namespace ptwalk;

constexpr uint64_t RAM_BASE = 0x7000000;
constexpr uint64_t RAM_PAGES = 16;
constexpr uint64_t ROOT = RAM_BASE; // page 0; the source hands out pages 1 and up
constexpr uint8_t GARBAGE = 0xA5;
constexpr uint64_t USER_VA = 0x400000;
constexpr uint64_t KERNEL_VA = 0xFFFFFFFF80000000ull;
constexpr uint64_t MIB2 = 0x200000;
constexpr uint64_t GIB = 0x40000000;

// The RAM and the page source of the test that runs now.
struct Ram {
    uint8_t* bytes = nullptr;
    uint64_t next = 1;    // the next page the source hands out
    int64_t budget = -1;  // pages the source may still hand out; -1 unlimited
    unsigned lookups = 0; // table_at calls
    std::vector<uint64_t> taken;
};
Ram* ram = nullptr;

PageTable* simTable(uint64_t phys) {
    ++ram->lookups;
    if (phys < RAM_BASE || phys >= RAM_BASE + RAM_PAGES * PAGE_SIZE || phys % PAGE_SIZE != 0)
        throw std::out_of_range("table outside the simulated RAM");
    return reinterpret_cast<PageTable*>(ram->bytes + (phys - RAM_BASE));
}

NewPage simPage(void* ctx) {
    EXPECT_EQ(ctx, ram);
    if (ram->budget == 0 || ram->next == RAM_PAGES)
        return {};
    if (ram->budget > 0)
        --ram->budget;
    const uint64_t phys = RAM_BASE + ram->next++ * PAGE_SIZE;
    ram->taken.push_back(phys);
    return {true, phys};
}

class PtwalkTest : public ::testing::Test {
  protected:
    void SetUp() override { fresh(); }
    void TearDown() override {
        ram = nullptr;
        std::free(sim.bytes);
    }

    // New RAM holding garbage but for a cleared root, and a full source.
    void fresh() {
        std::free(sim.bytes);
        sim = Ram{};
        sim.bytes = static_cast<uint8_t*>(std::aligned_alloc(PAGE_SIZE, RAM_PAGES * PAGE_SIZE));
        std::memset(sim.bytes, GARBAGE, RAM_PAGES * PAGE_SIZE);
        std::memset(sim.bytes, 0, PAGE_SIZE);
        ram = &sim;
    }

    Memory mem() { return {simTable, simPage, &sim}; }
    PageTable& table(uint64_t phys) { return *simTable(phys); }
    // The entry at `level` on the way to `va` (4 = PML4), upper levels present.
    uint64_t& entryAt(uint64_t va, unsigned level) {
        uint64_t t = ROOT;
        for (unsigned l = 4; l > level; --l)
            t = table(t).entry[indexAt(va, l)] & PTE_ADDR_MASK;
        return table(t).entry[indexAt(va, level)];
    }

    Ram sim;
};

TEST_F(PtwalkTest, AMappedPageIsFoundAgainWithItsFlags) {
    struct Case {
        const char* what;
        uint64_t va, leaf, table_flags;
        uint64_t access;
    };
    const Case cases[] = {
        {"user, writable, no-execute", USER_VA + 0x5000,
         0x9000 | PTE_PRESENT | PTE_USER | PTE_WRITE | PTE_NX, PTE_PRESENT | PTE_WRITE | PTE_USER,
         PTE_USER | PTE_WRITE | PTE_NX},
        {"user, read-only leaf", USER_VA, 0x9000 | PTE_PRESENT | PTE_USER,
         PTE_PRESENT | PTE_WRITE | PTE_USER, PTE_USER},
        {"kernel tables under a user leaf", USER_VA, 0x9000 | PTE_PRESENT | PTE_USER | PTE_WRITE,
         PTE_PRESENT | PTE_WRITE, PTE_WRITE},
        {"kernel half", KERNEL_VA + 0x123000, 0xFEE00000 | PTE_PRESENT | PTE_WRITE | PTE_PCD,
         PTE_PRESENT | PTE_WRITE, PTE_WRITE},
    };
    for (const auto& c : cases) {
        fresh();
        ASSERT_EQ(map4k(mem(), ROOT, c.va, c.leaf, c.table_flags), Result::ok) << c.what;
        // Three tables, taken top down, each entered with the caller's flags.
        ASSERT_EQ(sim.taken.size(), 3u) << c.what;
        for (unsigned level = 4; level > 1; --level)
            EXPECT_EQ(entryAt(c.va, level), sim.taken[4 - level] | c.table_flags) << c.what;
        for (uint64_t offset : {0ull, 0x8ull, 0xFFFull}) {
            const Lookup l = lookup(mem(), ROOT, c.va + offset);
            EXPECT_TRUE(l.mapped) << c.what;
            EXPECT_EQ(l.level, 1u) << c.what;
            EXPECT_EQ(l.entry, c.leaf) << c.what;
            EXPECT_EQ(l.page_phys, c.leaf & PTE_ADDR_MASK) << c.what;
            EXPECT_EQ(l.access, c.access) << c.what;
        }
        // The neighbours share the page table but are not mapped.
        for (uint64_t va : {c.va + PAGE_SIZE, c.va + 2 * PAGE_SIZE}) {
            const Lookup l = lookup(mem(), ROOT, va);
            EXPECT_FALSE(l.mapped) << c.what;
            EXPECT_EQ(l.level, 1u) << c.what;
            EXPECT_EQ(l.entry, 0u) << c.what << ": new tables are cleared";
        }
    }
}

TEST_F(PtwalkTest, LargePagesAreFollowedToTheFourKibPage) {
    struct Case {
        const char* what;
        unsigned level;
        uint64_t entry, va;
        uint64_t page_phys;
    };
    // The frames lie outside the simulated RAM: a lookup reads tables only.
    const Case cases[] = {
        {"2 MiB page", 2, 0x40000000 | PTE_PRESENT | PTE_LARGE, USER_VA + 0x3456, 0x40003000},
        {"2 MiB page, last 4 KiB", 2, 0x40000000 | PTE_PRESENT | PTE_LARGE, USER_VA + 0x1FFFFF,
         0x401FF000},
        {"1 GiB page", 3, 0x80000000 | PTE_PRESENT | PTE_LARGE, 0x12345678, 0x92345000},
        {"1 GiB page in the kernel half", 3, 0xC0000000 | PTE_PRESENT | PTE_LARGE | PTE_WRITE,
         KERNEL_VA + 0x1000, 0xC0001000},
    };
    for (const auto& c : cases) {
        fresh();
        ASSERT_EQ(map4k(mem(), ROOT, c.va & ~(PAGE_SIZE - 1), 0x5003, PTE_PRESENT | PTE_WRITE),
                  Result::ok);
        entryAt(c.va, c.level) = c.entry;
        const Lookup l = lookup(mem(), ROOT, c.va);
        EXPECT_TRUE(l.mapped) << c.what;
        EXPECT_EQ(l.level, c.level) << c.what;
        EXPECT_EQ(l.entry, c.entry) << c.what;
        EXPECT_EQ(l.page_phys, c.page_phys) << c.what;
        EXPECT_EQ(spanAt(l.level), c.level == 2 ? MIB2 : GIB) << c.what;
    }
}

TEST_F(PtwalkTest, FlagsAreGatheredOverEveryLevel) {
    struct Case {
        const char* what;
        unsigned level; // the entry changed after mapping
        uint64_t clear, set;
        uint64_t access;
    };
    const uint64_t all = PTE_USER | PTE_WRITE;
    const Case cases[] = {
        {"nothing changed", 1, 0, 0, all},
        {"read-only directory entry", 2, PTE_WRITE, 0, PTE_USER},
        {"kernel-only PML4 entry", 4, PTE_USER, 0, PTE_WRITE},
        {"read-only leaf", 1, PTE_WRITE, 0, PTE_USER},
        {"no-execute at the top only", 4, 0, PTE_NX, all | PTE_NX},
        {"no-execute in the middle only", 3, 0, PTE_NX, all | PTE_NX},
    };
    for (const auto& c : cases) {
        fresh();
        ASSERT_EQ(map4k(mem(), ROOT, USER_VA, 0x5000 | PTE_PRESENT | all, PTE_PRESENT | all),
                  Result::ok);
        uint64_t& e = entryAt(USER_VA, c.level);
        e = (e & ~c.clear) | c.set;
        const Lookup l = lookup(mem(), ROOT, USER_VA);
        EXPECT_TRUE(l.mapped) << c.what;
        EXPECT_EQ(l.access, c.access) << c.what;
    }
}

TEST_F(PtwalkTest, NothingIsFoundWhereNothingIsMapped) {
    ASSERT_EQ(map4k(mem(), ROOT, USER_VA, 0x5003, PTE_PRESENT | PTE_WRITE), Result::ok);
    // A top-level entry with the large bit (reserved there) maps nothing.
    table(ROOT).entry[indexAt(KERNEL_VA, 4)] = 0x40000000 | PTE_PRESENT | PTE_LARGE;
    struct Case {
        const char* what;
        uint64_t va;
        unsigned level; // where the walk stopped; 0: nothing read
        unsigned tables_read;
    };
    const Case cases[] = {
        {"empty PML4 slot", 0x8000000000ull, 4, 1},
        {"empty PDPT slot", USER_VA + GIB, 3, 2},
        {"empty directory slot", USER_VA + MIB2, 2, 3},
        {"empty leaf", USER_VA + PAGE_SIZE, 1, 4},
        {"large bit in the PML4", KERNEL_VA, 4, 1},
        {"first non-canonical address", 0x0000800000000000ull, 0, 0},
        {"last non-canonical address", 0xFFFF7FFFFFFFFFFFull, 0, 0},
        {"stray high bit on a mapped address", USER_VA | (1ull << 60), 0, 0},
    };
    for (const auto& c : cases) {
        sim.lookups = 0;
        const Lookup l = lookup(mem(), ROOT, c.va);
        EXPECT_FALSE(l.mapped) << c.what;
        EXPECT_EQ(l.level, c.level) << c.what;
        EXPECT_EQ(sim.lookups, c.tables_read) << c.what;
    }
    EXPECT_TRUE(isCanonical(0x00007FFFFFFFFFFFull));
    EXPECT_TRUE(isCanonical(0xFFFF800000000000ull));
}

TEST_F(PtwalkTest, AnEmptySourceFailsAndKeepsTheTablesMadeSoFar) {
    for (int64_t budget : {0, 1, 2}) {
        fresh();
        sim.budget = budget;
        EXPECT_EQ(map4k(mem(), ROOT, USER_VA, 0x5003, PTE_PRESENT | PTE_WRITE), Result::no_page);
        ASSERT_EQ(sim.taken.size(), size_t(budget));
        // The levels made stay entered; the walk now stops below them.
        const Lookup l = lookup(mem(), ROOT, USER_VA);
        EXPECT_FALSE(l.mapped);
        EXPECT_EQ(l.level, 4u - budget);
        for (int64_t i = 0; i < budget; ++i)
            EXPECT_EQ(entryAt(USER_VA, 4 - i), sim.taken[i] | PTE_PRESENT | PTE_WRITE);
        // Given pages again, the walk goes on from there.
        sim.budget = -1;
        EXPECT_EQ(map4k(mem(), ROOT, USER_VA, 0x5003, PTE_PRESENT | PTE_WRITE), Result::ok);
        EXPECT_EQ(sim.taken.size(), 3u);
        EXPECT_EQ(lookup(mem(), ROOT, USER_VA).entry, 0x5003u);
    }
    // Without a source nothing is made at all.
    fresh();
    const Memory no_source{simTable, nullptr, nullptr};
    EXPECT_EQ(map4k(no_source, ROOT, USER_VA, 0x5003, PTE_PRESENT), Result::no_page);
    EXPECT_EQ(table(ROOT).entry[indexAt(USER_VA, 4)], 0u);
}

} // namespace
