#include "kernel/orik/kelt/mm/uaccess.hpp"

#include "hal/mem/paging.hpp"

namespace uaccess {

using paging::PTE_ADDR_MASK;
using paging::PTE_LARGE;
using paging::PTE_PRESENT;
using paging::PTE_USER;
using paging::PTE_WRITE;

namespace {

constexpr uint64_t LARGE_PAGE_SIZE = 0x200000;

struct Mapping {
    uint64_t leaf;
    // PTE_WRITE in every entry on the way, the leaf included.
    bool writable;
    uint64_t page_size;
};

std::optional<Mapping> walk(uint64_t root, uint64_t va) {
    uint64_t table = root;
    bool writable = true;
    // PML4 and PDPT: present, and no 1 GiB page (treated as not mapped).
    for (unsigned level = 4; level > 2; --level) {
        const uint64_t e = paging::tableAt(table)->entry[paging::indexAt(va, level)];
        if (!(e & PTE_PRESENT) || (e & PTE_LARGE))
            return std::nullopt;
        writable = writable && (e & PTE_WRITE);
        table = e & PTE_ADDR_MASK;
    }
    const uint64_t pde = paging::tableAt(table)->entry[paging::indexAt(va, 2)];
    if (!(pde & PTE_PRESENT))
        return std::nullopt;
    writable = writable && (pde & PTE_WRITE);
    if (pde & PTE_LARGE)
        return Mapping{pde, writable, LARGE_PAGE_SIZE};
    const uint64_t pte = paging::tableAt(pde & PTE_ADDR_MASK)->entry[paging::indexAt(va, 1)];
    return Mapping{pte, writable && (pte & PTE_WRITE), paging::PAGE_SIZE};
}

} // namespace

bool inUserRange(uint64_t ptr, uint64_t len) {
    uint64_t end;
    if (__builtin_add_overflow(ptr, len, &end))
        return false;
    return ptr < USER_MAX && end <= USER_MAX;
}

std::optional<uint64_t> pageFlags(uint64_t va) {
    const std::optional<Mapping> m = walk(paging::currentRoot(), va);
    if (!m)
        return std::nullopt;
    return m->leaf;
}

bool validate(uint64_t ptr, uint64_t len, Access access) {
    if (!inUserRange(ptr, len))
        return false;
    const uint64_t root = paging::currentRoot();
    const uint64_t end = ptr + len;
    uint64_t page = ptr & ~(paging::PAGE_SIZE - 1);
    // page < end <= USER_MAX, so stepping never wraps.
    while (page < end) {
        const std::optional<Mapping> m = walk(root, page);
        if (!m || (m->leaf & (PTE_PRESENT | PTE_USER)) != (PTE_PRESENT | PTE_USER))
            return false;
        if (access == Access::write && !m->writable)
            return false;
        // One entry answers for its whole page, 2 MiB pages included.
        page = (page & ~(m->page_size - 1)) + m->page_size;
    }
    return true;
}

bool validateRead(uint64_t ptr, uint64_t len) { return validate(ptr, len, Access::read); }

} // namespace uaccess
