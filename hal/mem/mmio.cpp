#include "hal/mem/mmio.hpp"

#include "hal/mem/paging.hpp"

namespace mmio {

namespace {

// Invariant: WINDOW_BASE <= cursor <= WINDOW_BASE + WINDOW_SIZE, page aligned.
uint64_t cursor = WINDOW_BASE;

// Device registers: writable, write-through and cache-disabled, never code.
constexpr uint64_t MMIO_FLAGS =
    paging::PTE_WRITE | paging::PTE_PWT | paging::PTE_PCD | paging::PTE_NX;

// The highest byte an entry's address field can name.
constexpr uint64_t MAX_PHYS = paging::PTE_ADDR_MASK | (PAGE_SIZE - 1);

} // namespace

void reset() { cursor = WINDOW_BASE; }

std::optional<uint64_t> map(uint64_t root_phys, uint64_t phys, uint64_t len) {
    // An empty block has no address worth handing out.
    if (len == 0)
        return std::nullopt;
    const uint64_t page_phys = phys & ~(PAGE_SIZE - 1);
    const uint64_t skew = phys - page_phys;
    uint64_t span;
    if (__builtin_add_overflow(len, skew, &span) || span > WINDOW_SIZE)
        return std::nullopt;
    const uint64_t need = (span + PAGE_SIZE - 1) & ~(PAGE_SIZE - 1);
    if (need > WINDOW_SIZE - (cursor - WINDOW_BASE))
        return std::nullopt;
    // The block must lie below the processor's physical address limit, or no
    // entry can name it.
    if (page_phys > MAX_PHYS || need - 1 > MAX_PHYS - page_phys)
        return std::nullopt;
    const uint64_t va = cursor;
    if (!paging::mapRange(root_phys, va, page_phys, need, MMIO_FLAGS).ok())
        return std::nullopt;
    cursor += need;
    return va + skew;
}

} // namespace mmio
