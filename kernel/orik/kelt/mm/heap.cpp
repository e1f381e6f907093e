#include "kernel/orik/kelt/mm/heap.hpp"

#include "hal/mem/hhdm.hpp"
#include "kernel/orik/kelt/mm/pmm.hpp"
#include "lib/check.hpp"

namespace heap {

namespace {

// Direct-map addresses; start <= cursor <= end. All 0 before init.
uint64_t start = 0;
uint64_t end = 0;
uint64_t cursor = 0;

} // namespace

bool init() {
    const std::optional<uint64_t> block = pmm::allocContiguous(HEAP_PAGES);
    if (!block)
        return false;
    start = reinterpret_cast<uint64_t>(hhdm::at<uint8_t>(*block));
    end = start + HEAP_BYTES;
    cursor = start;
    return true;
}

std::optional<uint8_t*> alloc(size_t len, size_t alignment) {
    KCHECK(alignment != 0 && (alignment & (alignment - 1)) == 0);
    if (start == 0)
        return std::nullopt;
    const uint64_t mask = alignment - 1;
    // Rounding up can pass `end` (or even wrap) only for an alignment larger
    // than the rest of the heap; both mean "too small".
    uint64_t next;
    if (__builtin_add_overflow(cursor, mask, &next))
        return std::nullopt;
    next &= ~mask;
    if (next > end || len > end - next)
        return std::nullopt;
    cursor = next + len;
    return reinterpret_cast<uint8_t*>(next);
}

uint64_t capacity() { return end - start; }
uint64_t used() { return cursor - start; }
uint64_t left() { return end - cursor; }

void reset() {
    start = 0;
    end = 0;
    cursor = 0;
}

} // namespace heap
