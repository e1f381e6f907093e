// The heap: malloc, free, realloc, calloc and aligned_alloc over a region of
// the test's own, against a model of what is live, with the heap's
// invariants walked (vorn_heap_check) along the way.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "vl.hpp"

namespace {

// The block that serves a request of n bytes: header and size rounded up to
// 16, at least the least block.
size_t blockFor(size_t n) {
    // Adding HEAP_ALIGN - 1 and clearing the low bits rounds up, which works because the alignment
    // is a power of two. The sum would wrap for n near SIZE_MAX, so this is for requests of
    // ordinary size only.
    const size_t s = (n + HEAP_HEADER + HEAP_ALIGN - 1) & ~size_t{HEAP_ALIGN - 1};
    return s < HEAP_MIN_BLOCK ? HEAP_MIN_BLOCK : s;
}

// A region handed to the heap; the heap forgets every earlier one.
class Region {
  public:
    // The vector is HEAP_ALIGN bytes longer than asked, so moving the start up to an aligned
    // address still leaves the full size. The heap keeps working inside this vector, so the Region
    // must outlive every block taken from it.
    explicit Region(size_t bytes) : bytes_(bytes + HEAP_ALIGN) { vorn_heap_init(base(), bytes); }
    unsigned char* base() {
        const uintptr_t p = reinterpret_cast<uintptr_t>(bytes_.data());
        // The outer remainder matters when the vector is already aligned: 16 - 0 would skip 16
        // bytes, and 16 % 16 skips none. A remainder of 8 skips 8.
        return bytes_.data() + ((HEAP_ALIGN - p % HEAP_ALIGN) % HEAP_ALIGN);
    }
    bool holds(const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        // Taking off HEAP_ALIGN again gives the size that was asked for, so a block reaching into
        // the spare bytes counts as outside.
        return b >= base() && b + n <= base() + bytes_.size() - HEAP_ALIGN;
    }

  private:
    std::vector<unsigned char> bytes_;
};

// Walks the whole heap and passes the report on for further checks. A null fault means that every
// invariant held; the message is streamed only on failure, so the null pointer is never printed.
heap_report checked() {
    const heap_report r = vorn_heap_check();
    EXPECT_EQ(r.fault, nullptr) << r.fault;
    return r;
}

// Every block free again and merged into one of `whole` bytes.
void expectAllFree(size_t whole) {
    // One block in total that is also free rules out a block left in use as well as two free
    // neighbours that were not merged.
    const heap_report r = checked();
    EXPECT_EQ(r.free_blocks, 1u);
    EXPECT_EQ(r.blocks, 1u);
    EXPECT_EQ(r.largest_free, whole);
}

bool aligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % HEAP_ALIGN == 0; }

// --- the model ---------------------------------------------------------------

struct Live {
    // The size as requested, not the rounded size of the heap's block.
    size_t size;
    unsigned char tag;
};

// Records what the heap has handed out, keyed by address so that the neighbours of a new block are
// found directly. The heap is not consulted, which lets an overlap or a lost byte show up as a
// disagreement. It keeps a reference to the Region, which has to live longer.
class Model {
  public:
    explicit Model(Region& region) : region_(region) {}

    // Checks a new block before writing to it, then fills it with its tag. The ASSERTs return from
    // this method only, so the random test asks for fatal failures after each step.
    void add(void* p, size_t size, unsigned char tag) {
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(aligned(p)) << p;
        ASSERT_TRUE(region_.holds(p, size));
        const uintptr_t a = reinterpret_cast<uintptr_t>(p);
        // An empty block counts as one byte, so two zero-size requests given the same address are
        // reported as overlapping.
        const uintptr_t end = a + (size == 0 ? 1 : size);
        // The first live block at or after the new one. Recorded blocks do not overlap each other,
        // so comparing with this one and the one before it is enough.
        auto next = live_.lower_bound(a);
        if (next != live_.end()) {
            ASSERT_LE(end, next->first) << "overlaps the block after it";
        }
        if (next != live_.begin()) {
            const auto prev = std::prev(next);
            ASSERT_LE(prev->first + (prev->second.size == 0 ? 1 : prev->second.size), a)
                << "overlaps the block before it";
        }
        std::memset(p, tag, size);
        live_[a] = Live{size, tag};
    }

    // The contents of p's first n bytes are still its tag.
    void expectIntact(uintptr_t a, size_t n) const {
        // An address the model does not know makes at() throw.
        const Live& l = live_.at(a);
        const auto* b = reinterpret_cast<const unsigned char*>(a);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(b[i], l.tag) << "byte " << i << " of a block of " << l.size;
        }
    }

    // Hands out the map itself: the test that frees a block must also erase its entry, or the next
    // block placed there is reported as an overlap.
    std::map<uintptr_t, Live>& live() { return live_; }

  private:
    Region& region_;
    std::map<uintptr_t, Live> live_;
};

// Six in ten sizes are 0 to 128, a quarter 129 to 4096, and the rest 4097 to 65537. The small ones
// break the heap into pieces and the large ones bring on refusals.
size_t randomSize(std::mt19937& rng) {
    const unsigned pick = rng() % 100;
    if (pick < 60) {
        return rng() % 129;
    }
    if (pick < 85) {
        return 129 + rng() % (4096 - 128);
    }
    return 4097 + rng() % (65536 - 4096 + 1);
}

// A request the heap refused: ENOMEM, and no free block could hold it.
void expectRefusalJustified(size_t n) {
    // The caller must have set vl_errno to 0 before its request, or an older ENOMEM would pass for
    // this one.
    EXPECT_EQ(vl_errno, ENOMEM);
    // Both sides count whole blocks with their headers, so they can be compared directly.
    EXPECT_LT(checked().largest_free, blockFor(n)) << "refused " << n << " bytes with room left";
}

TEST(Malloc, RandomSequencesAgainstAModel) {
    constexpr size_t HEAP = 1 << 20;
    for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        Region region(HEAP);
        Model model(region);
        // Measured before the first allocation, as the size that everything must merge back into
        // at the end.
        const size_t whole = checked().largest_free;
        std::mt19937 rng(seed);
        unsigned char tag = 0;
        size_t refusals = 0;
        for (int step = 0; step < 20000; ++step) {
            auto& live = model.live();
            // Values 0 to 4 allocate, 5 to 7 free and 8 to 9 resize. Allocations outnumber frees,
            // so the heap fills up.
            const unsigned op = rng() % 10;
            if (op < 5 || live.empty()) {
                const size_t n = randomSize(rng);
                vl_errno = 0;
                void* p = vl_malloc(n);
                if (p == nullptr) {
                    ++refusals;
                    expectRefusalJustified(n);
                } else {
                    model.add(p, n, ++tag);
                }
            } else {
                auto it = live.begin();
                std::advance(it, rng() % live.size());
                const uintptr_t a = it->first;
                // A copy, because the entry is erased below while its size and tag are still
                // needed.
                const Live old = it->second;
                // Checked before the block is freed or resized, so damage done by an earlier step
                // is noticed while the tag is still known.
                model.expectIntact(a, old.size);
                if (op < 8) {
                    vl_free(reinterpret_cast<void*>(a));
                    live.erase(it);
                } else {
                    // The added 1 keeps n above zero: resizing to 0 frees the block and returns
                    // null, which would be mistaken for a refusal.
                    const size_t n = randomSize(rng) + 1;
                    vl_errno = 0;
                    void* p = vl_realloc(reinterpret_cast<void*>(a), n);
                    if (p == nullptr) {
                        ++refusals;
                        expectRefusalJustified(n);
                        // A refused resize must leave the old block alive and unchanged, so its
                        // entry stays in the model.
                        model.expectIntact(a, old.size);
                    } else {
                        // The old entry has to go before add runs. A block resized in place has
                        // the same address and would otherwise collide with its own record.
                        live.erase(it);
                        // Only the smaller of the two sizes is promised to survive; bytes beyond
                        // the old size have no defined content.
                        const size_t kept = old.size < n ? old.size : n;
                        for (size_t i = 0; i < kept; ++i) {
                            ASSERT_EQ(static_cast<unsigned char*>(p)[i], old.tag)
                                << "realloc lost byte " << i;
                        }
                        model.add(p, n, ++tag);
                    }
                }
            }
            // The walk visits the whole heap, so it runs on 40 of the 20000 steps.
            if (step % 500 == 0) {
                checked();
            }
            // An ASSERT that failed inside a helper only left that helper; stopping here keeps a
            // broken model from producing further errors.
            if (testing::Test::HasFatalFailure()) {
                return;
            }
        }
        // Guards the test itself: with no refusal, the failure branches above would never have
        // run.
        EXPECT_GT(refusals, 0u) << "the sequence never filled the heap";
        for (auto& [a, l] : model.live()) {
            model.expectIntact(a, l.size);
            // The entries stay in the map, since erasing during this loop would invalidate its
            // iterator. The model is not used again for this seed.
            vl_free(reinterpret_cast<void*>(a));
        }
        expectAllFree(whole);
        // The free block's size includes its header, so this is the largest request it can serve.
        void* all = vl_malloc(whole - HEAP_HEADER);
        EXPECT_NE(all, nullptr) << "the freed heap cannot give its whole region again";
    }
}

// --- edge cases ----------------------------------------------------------------

TEST(Malloc, ZeroBytesGiveDistinctBlocks) {
    Region region(4096);
    void* a = vl_malloc(0);
    void* b = vl_malloc(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    vl_free(a);
    vl_free(b);
    // Freeing null must do nothing.
    vl_free(nullptr);
    checked();
}

TEST(Malloc, EverySizeIsAligned) {
    Region region(1 << 16);
    // Sizes 1 to 300 pass through every remainder of 16 many times, so each amount of rounding is
    // covered.
    for (size_t n = 1; n <= 300; ++n) {
        void* p = vl_malloc(n);
        ASSERT_TRUE(aligned(p)) << n;
        vl_free(p);
    }
    checked();
}

TEST(Malloc, RefusesWhatNoRegionHolds) {
    Region region(4096);
    const size_t whole = checked().largest_free;
    // For the two sizes next to SIZE_MAX, adding the header and rounding could wrap to a tiny
    // block. 4096 equals the region but leaves no room for the heap's own bytes, and the last size
    // is one byte more than the largest free block can serve.
    for (const size_t n : {size_t{SIZE_MAX}, size_t{SIZE_MAX - 15}, size_t{HEAP_MAX}, size_t{4096},
                           whole - HEAP_HEADER + 1}) {
        vl_errno = 0;
        EXPECT_EQ(vl_malloc(n), nullptr) << n;
        EXPECT_EQ(vl_errno, ENOMEM);
    }
    // The exact limit must succeed, which also shows that the refusals left the heap whole.
    EXPECT_NE(vl_malloc(whole - HEAP_HEADER), nullptr);
}

TEST(Malloc, RegionsTooSmallForABlock) {
    struct Case {
        size_t bytes;
        int blocks; // how many malloc(1) succeed
    };
    // The limit lies between 47 and 48 bytes, and another 32 bytes give room for a second block.
    for (const Case c : {Case{0, 0}, Case{40, 0}, Case{47, 0}, Case{48, 1}, Case{80, 2}}) {
        Region region(c.bytes);
        int got = 0;
        // The blocks are never freed, so the loop ends when the region is used up.
        while (vl_malloc(1) != nullptr) {
            ++got;
        }
        EXPECT_EQ(got, c.blocks) << c.bytes << " bytes";
        checked();
    }
}

// Whatever size a program asks for (heap_region.c), its region is one the
// allocator uses whole: rounded up to the alignment, at least one block, at
// most the largest region the allocator manages.
TEST(Malloc, RegionSizesAsRequested) {
    struct Case {
        unsigned long long asked, region;
    };
    // Held in a wider type so that MAX + 1 below is computed in unsigned long long.
    constexpr unsigned long long MAX = HEAP_MAX;
    for (const Case c :
         {Case{0, HEAP_MIN_REGION}, Case{1, HEAP_MIN_REGION}, Case{47, HEAP_MIN_REGION},
          Case{48, 48}, Case{49, 64}, Case{1000, 1008}, Case{1024, 1024}, Case{1 << 20, 1 << 20},
          Case{MAX - 1, MAX}, Case{MAX, MAX}, Case{MAX + 1, MAX}, Case{~0ull, MAX}}) {
        const unsigned long long region = HEAP_REGION_FOR(c.asked);
        EXPECT_EQ(region, c.region) << c.asked;
        // Larger regions are checked by arithmetic alone; up to 1 MiB the heap is really set up
        // and must use the rounded size in full.
        if (region <= (1u << 20)) {
            Region r(region);
            EXPECT_EQ(checked().largest_free, region - HEAP_HEADER) << c.asked;
            EXPECT_NE(vl_malloc(1), nullptr) << c.asked;
        }
    }
}

TEST(Malloc, ExhaustionLeavesTheHeapUsable) {
    Region region(64 * 1024);
    const size_t whole = checked().largest_free;
    std::vector<void*> blocks;
    for (void* p; (p = vl_malloc(100)) != nullptr;) {
        blocks.push_back(p);
    }
    // Equal requests must pack without gaps, so the count is the plain quotient and any remainder
    // is too small for one more block.
    EXPECT_EQ(blocks.size(), whole / blockFor(100));
    checked();
    // An odd count puts the last block at an even index, so it stays in use and keeps the freed
    // blocks apart from any space left at the end. If the sizes change and this fails, the refusal
    // of 200 bytes below proves nothing.
    ASSERT_EQ(blocks.size() % 2, 1u);
    // Every other block, the last one kept: no two free blocks touch.
    for (size_t i = 1; i < blocks.size(); i += 2) {
        vl_free(blocks[i]);
    }
    EXPECT_EQ(vl_malloc(200), nullptr) << "no two freed blocks are neighbours";
    void* again = vl_malloc(100);
    EXPECT_NE(again, nullptr);
    vl_free(again);
    // Every block freed here lies between free neighbours or at an edge, so all the pieces must
    // join into one.
    for (size_t i = 0; i < blocks.size(); i += 2) {
        vl_free(blocks[i]);
    }
    expectAllFree(whole);
}

TEST(Malloc, FreeMergesBothNeighbours) {
    Region region(4096);
    const size_t whole = checked().largest_free;
    // Every order of freeing three neighbours ends in one block.
    const int orders[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& order : orders) {
        // A braced list is evaluated from left to right, so the three blocks lie side by side in
        // index order. Their different sizes make a wrong size in a merge visible.
        void* p[3] = {vl_malloc(40), vl_malloc(70), vl_malloc(300)};
        for (const int i : order) {
            vl_free(p[i]);
            checked();
        }
        expectAllFree(whole);
    }
}

TEST(Realloc, NullAndZero) {
    Region region(4096);
    const size_t whole = checked().largest_free;
    void* p = vl_realloc(nullptr, 50);
    ASSERT_NE(p, nullptr);
    // A size of 0 releases the block and returns null; the check below proves that the memory
    // really came back.
    EXPECT_EQ(vl_realloc(p, 0), nullptr);
    expectAllFree(whole);
}

TEST(Realloc, GrowsAndShrinksInPlace) {
    Region region(4096);
    char* p = static_cast<char*>(vl_malloc(100));
    void* next = vl_malloc(100);
    // Stays in use so that the freed block before it cannot merge with the rest of the heap. The
    // growth then has just that one neighbour to draw on.
    void* fence = vl_malloc(16);
    std::memset(p, 'x', 100);
    vl_free(next);
    // The free neighbour takes the growth.
    EXPECT_EQ(vl_realloc(p, 180), p);
    EXPECT_EQ(std::string(p, 100), std::string(100, 'x'));
    const size_t free_before = checked().free_bytes;
    // Shrinking gives the tail back.
    EXPECT_EQ(vl_realloc(p, 20), p);
    // The free total must rise by the difference in block sizes, not in requested bytes, since
    // whole blocks are what the heap accounts for.
    EXPECT_EQ(checked().free_bytes, free_before + blockFor(180) - blockFor(20));
    // Shrinking by less than a block keeps the block.
    EXPECT_EQ(vl_realloc(p, 24), p);
    vl_free(fence);
    vl_free(p);
    checked();
}

TEST(Realloc, GrowsInPlaceIntoANeighbourThatFitsExactly) {
    // A heap with no room anywhere else: growing must take the free block
    // after p whole, or fail.
    Region region(4096);
    char* p = static_cast<char*>(vl_malloc(100));
    void* next = vl_malloc(100);
    // Takes all the remaining space, so once next is freed it is the only free block.
    void* rest = vl_malloc(checked().largest_free - HEAP_HEADER);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(checked().free_blocks, 0u);
    std::memset(p, 'x', 100);
    vl_free(next);
    const size_t both = 2 * blockFor(100);
    errno = 0;
    // The request plus its header equals the two blocks together, so nothing is left over to split
    // off.
    EXPECT_EQ(vl_realloc(p, both - HEAP_HEADER), p);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(std::string(p, 100), std::string(100, 'x'));
    const heap_report r = checked();
    EXPECT_EQ(r.free_blocks, 0u);
    EXPECT_EQ(r.free_bytes, 0u);
    vl_free(rest);
    vl_free(p);
    checked();
}

TEST(Realloc, MovesWhenTheNeighbourIsInUse) {
    Region region(4096);
    char* p = static_cast<char*>(vl_malloc(64));
    void* next = vl_malloc(64);
    // Each byte differs, so a copy that is shifted or cut short is noticed.
    for (int i = 0; i < 64; ++i) {
        p[i] = static_cast<char>(i);
    }
    char* q = static_cast<char*>(vl_realloc(p, 500));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(q[i], static_cast<char>(i));
    }
    // Only q is freed: the resize that moved the data has already released p.
    vl_free(q);
    vl_free(next);
    checked();
}

TEST(Calloc, ZeroesReusedMemoryAndRefusesOverflow) {
    Region region(4096);
    void* dirty = vl_malloc(256);
    // The region's vector starts out zeroed, so without this fill a calloc that forgot to clear
    // would still pass.
    std::memset(dirty, 0xa5, 256);
    vl_free(dirty);
    auto* z = static_cast<unsigned char*>(vl_calloc(16, 16));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(z[i], 0) << i;
    }
    vl_errno = 0;
    // The product exceeds SIZE_MAX, so the multiplication has to be checked before any size is
    // passed on.
    EXPECT_EQ(vl_calloc(SIZE_MAX / 2, 3), nullptr);
    EXPECT_EQ(vl_errno, ENOMEM);
}

TEST(AlignedAlloc, AlignmentsUpToAPage) {
    Region region(64 * 1024);
    const size_t whole = checked().largest_free;
    std::vector<void*> kept;
    // Alignments below the heap's own are included; the larger ones make the heap skip bytes ahead
    // of the block.
    for (const size_t a : {1, 8, 16, 32, 64, 128, 256, 1024, 4096}) {
        for (const size_t n : {1, 100, 5000}) {
            void* p = vl_aligned_alloc(a, n);
            ASSERT_NE(p, nullptr) << a << " " << n;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % a, 0u) << a;
            std::memset(p, 0x5a, n);
            checked();
            kept.push_back(p);
            void* filler = vl_malloc(24); // keeps the next one from starting aligned
            kept.push_back(filler);
        }
    }
    for (void* p : kept) {
        // Aligned blocks go back through the ordinary free, and the check below also requires the
        // bytes skipped for alignment to have returned to the heap.
        vl_free(p);
    }
    expectAllFree(whole);
    vl_errno = 0;
    // 48 is a multiple of 16 but no power of two, so the argument is refused with EINVAL and not
    // ENOMEM.
    EXPECT_EQ(vl_aligned_alloc(48, 16), nullptr);
    EXPECT_EQ(vl_errno, EINVAL);
}

TEST(MallocDeathTest, FreeingTwiceStops) {
    Region region(4096);
    void* p = vl_malloc(32);
    vl_free(p);
    // The statement runs in a child process whose stderr is matched against the text, so the abort
    // does not end this test and the second check still runs.
    EXPECT_DEATH(vl_free(p), "not a block in use");
    int on_stack = 0;
    // An address the heap never handed out must be stopped in the same way as a repeated free.
    EXPECT_DEATH(vl_free(&on_stack), "not a block in use");
}

} // namespace
