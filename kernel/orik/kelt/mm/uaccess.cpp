#include "kernel/orik/kelt/mm/uaccess.hpp"

#include "hal/mem/hhdm.hpp"
#include "hal/mem/paging.hpp"

namespace uaccess {

using paging::PTE_PRESENT;
using paging::PTE_USER;
using paging::PTE_WRITE;

namespace {

// Whether a walk ended on an entry the checks read: a 4 KiB leaf, present or
// not, or a present 2 MiB page. A 1 GiB page counts as not mapped.
bool answers(const ptwalk::Lookup& m) { return m.level == 1 || (m.level == 2 && m.mapped); }

enum class Direction { out_of_space, into_space };

// Copies between [va, va + len) of a space and `buffer` in pieces that never
// cross a page, each page's bytes found by `at` (null: not mapped).
template <class At>
bool copyPages(uint64_t va, uint8_t* buffer, uint64_t len, Direction dir, At at) {
    // The whole range below USER_MAX, without wrapping.
    uint64_t end = 0;
    if (__builtin_add_overflow(va, len, &end) || end > USER_MAX)
        return false;
    while (va < end) {
        uint8_t* user = at(va);
        if (user == nullptr)
            return false;
        const uint64_t room = PAGE_SIZE - va % PAGE_SIZE;
        const uint64_t piece = end - va < room ? end - va : room;
        if (dir == Direction::out_of_space)
            __builtin_memcpy(buffer, user, piece);
        else
            __builtin_memcpy(user, buffer, piece);
        buffer += piece;
        va += piece;
    }
    return true;
}

// readSpace and writeSpace: each page through a walk of its own.
bool copySpace(vmm::AddressSpace aspace, uint64_t va, uint8_t* buffer, uint64_t len,
               Direction dir) {
    return copyPages(va, buffer, len, dir, [&](uint64_t at) -> uint8_t* {
        const std::optional<uint64_t> phys = spacePhys(aspace, at);
        return phys ? hhdm::at<uint8_t>(*phys) + at % PAGE_SIZE : nullptr;
    });
}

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

std::optional<uint64_t> spacePhys(vmm::AddressSpace aspace, uint64_t va) {
    if (va >= USER_MAX)
        return std::nullopt;
    const ptwalk::Lookup found = paging::lookup(aspace.pml4_phys, va);
    if (!found.mapped)
        return std::nullopt;
    return found.page_phys;
}

bool readSpace(vmm::AddressSpace aspace, uint64_t va, void* dest, uint64_t len) {
    return copySpace(aspace, va, static_cast<uint8_t*>(dest), len, Direction::out_of_space);
}

bool writeSpace(vmm::AddressSpace aspace, uint64_t va, const void* src, uint64_t len) {
    // The buffer is only read in this direction.
    return copySpace(aspace, va, static_cast<uint8_t*>(const_cast<void*>(src)), len,
                     Direction::into_space);
}

Status writeSpaceU64(vmm::AddressSpace aspace, uint64_t va, uint64_t value) {
    if (va % 8 != 0)
        return Error::MapFailed;
    // The machine is little-endian: the value's bytes in memory order.
    if (!writeSpace(aspace, va, &value, sizeof value))
        return Error::MapFailed;
    return {};
}

uint8_t* spaceAtNewPage(PageMemo& memo, vmm::AddressSpace aspace, uint64_t va) {
    const std::optional<uint64_t> phys = spacePhys(aspace, va);
    if (!phys || (memo.hook != nullptr && !memo.hook(*phys)))
        return nullptr;
    PageMemo::Way& way = memo.ways[(va / PAGE_SIZE) % MEMO_WAYS];
    way.page = va & ~(PAGE_SIZE - 1);
    way.bytes = hhdm::at<uint8_t>(*phys);
    return way.bytes + va % PAGE_SIZE;
}

bool readSpaceVia(PageMemo& memo, vmm::AddressSpace aspace, uint64_t va, void* dest, uint64_t len) {
    return copyPages(va, static_cast<uint8_t*>(dest), len, Direction::out_of_space,
                     [&](uint64_t at) { return spaceAt(memo, aspace, at); });
}

} // namespace uaccess
