// User memory of a space being built: its own page tables walked by hand,
// its frames touched through the direct map (dynlink.hpp).
#include "hal/mem/hhdm.hpp"
#include "hal/mem/paging.hpp"
#include "kernel/orik/kelt/elf/dynlink.hpp"
#include "kernel/orik/kelt/mm/uaccess.hpp"

namespace dynlink {

namespace {

enum class Direction { out_of_space, into_space };

// Copies between [va, va + len) of a space and `buffer` in pieces that never
// cross a page, each page's bytes found by `at` (null: not mapped).
template <class At>
bool copyPages(uint64_t va, uint8_t* buffer, uint64_t len, Direction dir, At at) {
    // The whole range below USER_MAX, without wrapping.
    uint64_t end = 0;
    if (__builtin_add_overflow(va, len, &end) || end > uaccess::USER_MAX)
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

// readUser and writeUser: each page through a walk of its own.
bool copyUser(vmm::AddressSpace aspace, uint64_t va, uint8_t* buffer, uint64_t len, Direction dir) {
    return copyPages(va, buffer, len, dir, [&](uint64_t at) -> uint8_t* {
        const std::optional<uint64_t> phys = userPhys(aspace, at);
        return phys ? hhdm::at<uint8_t>(*phys) + at % PAGE_SIZE : nullptr;
    });
}

} // namespace

std::optional<uint64_t> userPhys(vmm::AddressSpace aspace, uint64_t va) {
    if (va >= uaccess::USER_MAX)
        return std::nullopt;
    const ptwalk::Lookup found = paging::lookup(aspace.pml4_phys, va);
    if (!found.mapped)
        return std::nullopt;
    return found.page_phys;
}

bool readUser(vmm::AddressSpace aspace, uint64_t va, void* dest, uint64_t len) {
    return copyUser(aspace, va, static_cast<uint8_t*>(dest), len, Direction::out_of_space);
}

bool writeUser(vmm::AddressSpace aspace, uint64_t va, const void* src, uint64_t len) {
    // The buffer is only read in this direction.
    return copyUser(aspace, va, static_cast<uint8_t*>(const_cast<void*>(src)), len,
                    Direction::into_space);
}

Status writeUserU64(vmm::AddressSpace aspace, uint64_t va, uint64_t value) {
    if (va % 8 != 0)
        return Error::MapFailed;
    // The machine is little-endian: the value's bytes in memory order.
    if (!writeUser(aspace, va, &value, sizeof value))
        return Error::MapFailed;
    return {};
}

uint8_t* userAtNewPage(PageMemo& memo, vmm::AddressSpace aspace, uint64_t va) {
    const std::optional<uint64_t> phys = userPhys(aspace, va);
    if (!phys || (memo.hook != nullptr && !memo.hook(*phys)))
        return nullptr;
    PageMemo::Way& way = memo.ways[(va / PAGE_SIZE) % MEMO_WAYS];
    way.page = va & ~(PAGE_SIZE - 1);
    way.bytes = hhdm::at<uint8_t>(*phys);
    return way.bytes + va % PAGE_SIZE;
}

bool readUserVia(PageMemo& memo, vmm::AddressSpace aspace, uint64_t va, void* dest, uint64_t len) {
    return copyPages(va, static_cast<uint8_t*>(dest), len, Direction::out_of_space,
                     [&](uint64_t at) { return userAt(memo, aspace, at); });
}

} // namespace dynlink
