#include "kernel/orik/kelt/mm/uaccess.hpp"

#include "hal/mem/paging.hpp"
#include "lib/page.hpp"

namespace uaccess {

using paging::PTE_PRESENT;
using paging::PTE_USER;
using paging::PTE_WRITE;

namespace {

// Whether a walk ended on an entry the checks read: a 4 KiB leaf, present or
// not, or a present 2 MiB page. A 1 GiB page counts as not mapped.
bool answers(const ptwalk::Lookup& m) { return m.level == 1 || (m.level == 2 && m.mapped); }

} // namespace

bool inUserRange(uint64_t ptr, uint64_t len) {
    uint64_t end;
    if (__builtin_add_overflow(ptr, len, &end))
        return false;
    return ptr < USER_MAX && end <= USER_MAX;
}

std::optional<uint64_t> pageFlags(uint64_t va) {
    const ptwalk::Lookup m = paging::lookup(paging::currentRoot(), va);
    if (!answers(m))
        return std::nullopt;
    return m.entry;
}

bool validate(uint64_t ptr, uint64_t len, Access access) {
    if (!inUserRange(ptr, len))
        return false;
    const uint64_t root = paging::currentRoot();
    const uint64_t end = ptr + len;
    uint64_t page = ptr & ~(PAGE_SIZE - 1);
    // page < end <= USER_MAX, so stepping never wraps.
    while (page < end) {
        const ptwalk::Lookup m = paging::lookup(root, page);
        if (!answers(m) || (m.entry & (PTE_PRESENT | PTE_USER)) != (PTE_PRESENT | PTE_USER))
            return false;
        // Supervisor writes honour PTE_WRITE at every level on the way.
        if (access == Access::write && !(m.access & PTE_WRITE))
            return false;
        // One entry answers for its whole page, 2 MiB pages included.
        const uint64_t span = ptwalk::spanAt(m.level);
        page = (page & ~(span - 1)) + span;
    }
    return true;
}

bool validateRead(uint64_t ptr, uint64_t len) { return validate(ptr, len, Access::read); }

bool copyIn(void* dest, uint64_t ptr, uint64_t len) {
    if (!validate(ptr, len, Access::read))
        return false;
    __builtin_memcpy(dest, reinterpret_cast<const void*>(ptr), len);
    return true;
}

bool copyOut(uint64_t ptr, const void* src, uint64_t len) {
    if (!validate(ptr, len, Access::write))
        return false;
    __builtin_memcpy(reinterpret_cast<void*>(ptr), src, len);
    return true;
}

} // namespace uaccess
