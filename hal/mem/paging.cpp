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

ptwalk::NewPage allocatorPage(void*) {
    const std::optional<uint64_t> frame = frame_allocator();
    if (!frame)
        return {};
    return {true, *frame};
}

// Every kernel walk: tables through the direct map, new ones from the hook.
ptwalk::Memory directMap() {
    return {tableAt, frame_allocator != nullptr ? allocatorPage : nullptr, nullptr};
}

// New intermediate entries: present and writable, and reachable from ring 3
// when the mapping is a user one.
uint64_t tableFlags(uint64_t flags) { return PTE_PRESENT | PTE_WRITE | (flags & PTE_USER); }

} // namespace

void setFrameAllocator(FrameAllocator f) { frame_allocator = f; }

void setNoExecute(bool usable) { leaf_flag_mask = usable ? ~uint64_t{0} : ~PTE_NX; }

uint64_t readCr3() { return x86::readCr3(); }
void writeCr3(uint64_t pml4_phys) { x86::writeCr3(pml4_phys); }
uint64_t currentRoot() { return readCr3() & PTE_ADDR_MASK; }

PageTable* tableAt(uint64_t phys) { return hhdm::at<PageTable>(phys); }

std::optional<PageTable*> nextLevel(PageTable* table, uint64_t idx, uint64_t flags) {
    KCHECK(idx < ENTRIES);
    const ptwalk::Step step = ptwalk::nextLevel(directMap(), *table, idx, tableFlags(flags));
    if (step.result != ptwalk::Result::ok)
        return std::nullopt;
    return step.table;
}

Status map4k(uint64_t root_phys, uint64_t va, uint64_t phys, uint64_t flags) {
    KCHECK((va & PAGE_OFFSET_MASK) == 0);
    KCHECK((phys & ~PTE_ADDR_MASK) == 0);
    KCHECK((flags & PTE_ADDR_MASK) == 0);
    const ptwalk::Result r =
        ptwalk::map4k(directMap(), root_phys, va, phys | (flags & leaf_flag_mask) | PTE_PRESENT,
                      tableFlags(flags));
    if (r != ptwalk::Result::ok)
        return Error::MapFailed;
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

Status setLeafFlags(uint64_t root_phys, uint64_t va, uint64_t flags) {
    KCHECK((va & PAGE_OFFSET_MASK) == 0);
    KCHECK((flags & PTE_ADDR_MASK) == 0);
    // No page source and no table flags: the walk neither makes a table nor
    // touches an entry on the way.
    const ptwalk::Memory read_only{tableAt, nullptr, nullptr};
    const ptwalk::Step step = ptwalk::leafTable(read_only, root_phys, va, 0);
    if (step.result != ptwalk::Result::ok)
        return Error::MapFailed;
    const uint64_t old = step.table->entry[indexAt(va, 1)];
    if (!(old & PTE_PRESENT))
        return Error::MapFailed;
    ptwalk::setLeaf(*step.table, va,
                    (old & PTE_ADDR_MASK) | (flags & leaf_flag_mask) | PTE_PRESENT);
    return {};
}

ptwalk::Lookup lookup(uint64_t root_phys, uint64_t va) {
    return ptwalk::lookup(directMap(), root_phys, va);
}

} // namespace paging
