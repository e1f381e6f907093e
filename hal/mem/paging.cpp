#include "hal/mem/paging.hpp"

#include "hal/cpu/x86.hpp"
#include "hal/mem/hhdm.hpp"
#include "lib/check.hpp"

namespace paging {

namespace {

FrameAllocator frame_allocator = nullptr;

// The flag bits a leaf entry may take over from its mapping (setNoExecute).
uint64_t leaf_flag_mask = ~uint64_t{0};

constexpr uint64_t PAGE_OFFSET_MASK = PAGE_SIZE - 1;

} // namespace

void setFrameAllocator(FrameAllocator f) { frame_allocator = f; }

void setNoExecute(bool usable) { leaf_flag_mask = usable ? ~uint64_t{0} : ~PTE_NX; }

uint64_t readCr3() { return x86::readCr3(); }
void writeCr3(uint64_t pml4_phys) { x86::writeCr3(pml4_phys); }
uint64_t currentRoot() { return readCr3() & PTE_ADDR_MASK; }

PageTable* tableAt(uint64_t phys) { return hhdm::at<PageTable>(phys); }

std::optional<PageTable*> nextLevel(PageTable* table, uint64_t idx, uint64_t flags) {
    KCHECK(idx < ENTRIES);
    uint64_t& slot = table->entry[idx];
    if (slot & PTE_LARGE)
        return std::nullopt;
    const uint64_t user_bit = flags & PTE_USER;
    if (slot & PTE_PRESENT) {
        // Only the user bit is promoted: a read-only branch stays read-only.
        if (user_bit && !(slot & PTE_USER))
            slot |= PTE_USER;
        return tableAt(slot & PTE_ADDR_MASK);
    }
    if (frame_allocator == nullptr)
        return std::nullopt;
    const std::optional<uint64_t> frame = frame_allocator();
    if (!frame)
        return std::nullopt;
    PageTable* fresh = tableAt(*frame);
    for (uint64_t& e : fresh->entry)
        e = 0;
    slot = *frame | PTE_PRESENT | PTE_WRITE | user_bit;
    return fresh;
}

Status map4k(uint64_t root_phys, uint64_t va, uint64_t phys, uint64_t flags) {
    KCHECK((va & PAGE_OFFSET_MASK) == 0);
    KCHECK((phys & ~PTE_ADDR_MASK) == 0);
    KCHECK((flags & PTE_ADDR_MASK) == 0);
    PageTable* table = tableAt(root_phys);
    for (unsigned level = 4; level > 1; --level) {
        const std::optional<PageTable*> next = nextLevel(table, indexAt(va, level), flags);
        if (!next)
            return Error::MapFailed;
        table = *next;
    }
    table->entry[indexAt(va, 1)] = phys | (flags & leaf_flag_mask) | PTE_PRESENT;
    return {};
}

Status mapRange(uint64_t root_phys, uint64_t va, uint64_t phys, uint64_t size, uint64_t flags) {
    if (size == 0)
        return {};
    // Neither range may run past the top of the address space.
    KCHECK(size - 1 <= ~va && size - 1 <= ~phys);
    // Counted in pages, so a range that ends at the very top cannot wrap.
    const uint64_t pages = size / PAGE_SIZE + (size % PAGE_SIZE != 0 ? 1 : 0);
    for (uint64_t i = 0; i < pages; ++i) {
        const Status s = map4k(root_phys, va + i * PAGE_SIZE, phys + i * PAGE_SIZE, flags);
        if (!s.ok())
            return s;
    }
    return {};
}

} // namespace paging
