#include "kernel/orik/kelt/mm/pmm.hpp"

#include "hal/mem/hhdm.hpp"
#include "lib/check.hpp"

namespace pmm {

using bootfacts::MemoryKind;
using bootfacts::MemoryRegion;

namespace {

// 0 is the end of the list and never a frame.
uint64_t free_head = 0;
uint64_t free_count = 0;
// Frames init listed: what was handed out since is listed_count - free_count.
uint64_t listed_count = 0;

uint64_t& linkOf(uint64_t page) { return *hhdm::at<uint64_t>(page); }

uint64_t nextOf(uint64_t page) { return linkOf(page); }

// The whole frames of a usable region: [first, last) with first < last, or
// nothing. Boot data is not trusted to be page aligned or to stay below 2^64.
struct Frames {
    uint64_t first;
    uint64_t last;
};

std::optional<Frames> framesOf(const MemoryRegion& r) {
    if (r.kind != MemoryKind::usable)
        return std::nullopt;
    uint64_t end;
    if (__builtin_add_overflow(r.base, r.len, &end))
        return std::nullopt;
    uint64_t first;
    if (__builtin_add_overflow(r.base, PAGE_SIZE - 1, &first))
        return std::nullopt;
    first &= ~(PAGE_SIZE - 1);
    const uint64_t last = end & ~(PAGE_SIZE - 1);
    if (first >= last)
        return std::nullopt;
    return Frames{first, last};
}

// True when a usable region before index `i` shares a frame with `f`. Listing
// a frame twice would tie the free list into a cycle, so the earlier region
// keeps it. Quadratic in the (at most a few hundred) regions, not in frames.
bool overlapsEarlier(std::span<const MemoryRegion> memmap, uint64_t i, const Frames& f) {
    for (uint64_t j = 0; j < i; ++j) {
        const std::optional<Frames> g = framesOf(memmap[j]);
        if (g && g->first < f.last && f.first < g->last)
            return true;
    }
    return false;
}

// Pushes the frames [first, last) onto the list whose head is `head`, top
// frame first, and returns the new head. This runs once for every frame of
// the machine, so the direct-map checks of hhdm::at are made once for the
// run (no wrap to address 0 inside it, 8-byte alignment) and the loop is a
// store and a step per frame.
uint64_t linkRegion(uint64_t first, uint64_t last, uint64_t head) {
    const uint64_t offset = hhdm::getOffset();
    const uint64_t vfirst = first + offset;
    const uint64_t vlast = last + offset;
    KCHECK(vfirst != 0 && (vlast == 0 || vlast > vfirst));
    KCHECK(offset % alignof(uint64_t) == 0);
    for (uint64_t page = last - PAGE_SIZE;; page -= PAGE_SIZE) {
        *reinterpret_cast<uint64_t*>(page + offset) = head;
        head = page;
        if (page == first)
            return head;
    }
}

} // namespace

void init(std::span<const MemoryRegion> memmap) {
    // Backwards through the map and downwards through each region: pushing
    // to the head leaves the list in map order, ascending within a region.
    // The list is built in locals and stored once: this loop runs once per
    // frame of the machine, and counting into the globals costs a load and a
    // store per frame.
    uint64_t head = 0;
    uint64_t count = 0;
    for (uint64_t i = memmap.size(); i-- > 0;) {
        const std::optional<Frames> f = framesOf(memmap[i]);
        if (!f || overlapsEarlier(memmap, i, *f))
            continue;
        // Frame 0 is the list's end, never a frame.
        const uint64_t first = f->first == 0 ? PAGE_SIZE : f->first;
        if (first >= f->last)
            continue;
        head = linkRegion(first, f->last, head);
        count += (f->last - first) / PAGE_SIZE;
    }
    free_head = head;
    free_count = count;
    listed_count = count;
}

std::optional<uint64_t> allocFrame() {
    if (free_head == 0)
        return std::nullopt;
    const uint64_t page = free_head;
    free_head = nextOf(page);
    --free_count;
    return page;
}

std::optional<uint64_t> allocContiguous(uint64_t n) {
    if (n == 0 || n > free_count)
        return std::nullopt;
    // `prev_slot` is the word that names the candidate: the head, or the
    // link of the frame before it on the list.
    uint64_t* prev_slot = &free_head;
    uint64_t start = free_head;
    while (start != 0) {
        uint64_t cur = start;
        uint64_t count = 1;
        while (count < n) {
            const uint64_t nxt = nextOf(cur);
            if (nxt == 0 || nxt != cur + PAGE_SIZE)
                break;
            cur = nxt;
            ++count;
        }
        if (count == n) {
            *prev_slot = nextOf(cur);
            free_count -= n;
            return start;
        }
        // Every candidate inside the broken run breaks at the same link, so
        // the next one worth trying is the frame right after `cur`. First fit
        // as if each entry were tried in turn, but linear in the list.
        prev_slot = &linkOf(cur);
        start = *prev_slot;
    }
    return std::nullopt;
}

uint64_t freeCount() { return free_count; }
uint64_t handedOut() { return listed_count - free_count; }

} // namespace pmm
