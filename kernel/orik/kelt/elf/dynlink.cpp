/*
 * Copies between kernel buffers and the user memory of a given address space, looking up each page
 * in that space's tables and reaching it by physical address. Both directions share copy(), which
 * works page by page; if a later page is unmapped it returns false, with the earlier pieces
 * already copied.
 */
#include "kernel/orik/kelt/elf/dynlink.hpp"

#include "hal/mem/hhdm.hpp"
#include "hal/mem/paging.hpp"
#include "kernel/orik/kelt/mm/uaccess.hpp"

namespace dynlink {

namespace {

// [va, va + len) lies in the user half without wrapping.
bool inUserHalf(uint64_t va, uint64_t len) {
    // The end is exclusive, so it may equal USER_MAX.
    uint64_t end = 0;
    return !__builtin_add_overflow(va, len, &end) && end <= uaccess::USER_MAX;
}

enum class Direction { out_of_user, into_user };

bool copy(vmm::AddressSpace aspace, uint64_t va, uint8_t* buffer, uint64_t len, Direction dir) {
    if (!inUserHalf(va, len))
        return false;
    uint64_t done = 0;
    while (done < len) {
        const uint64_t at = va + done;
        const auto phys = userPhys(aspace, at);
        if (!phys)
            return false;
        const uint64_t page_off = at % PAGE_SIZE;
        const uint64_t remaining = len - done;
        // Stops at the page's end, since the next page may lie elsewhere physically: 48 bytes
        // starting 16 before the end go as 16 and 32.
        const uint64_t piece = PAGE_SIZE - page_off < remaining ? PAGE_SIZE - page_off : remaining;
        uint8_t* user = hhdm::at<uint8_t>(*phys) + page_off;
        if (dir == Direction::out_of_user)
            __builtin_memcpy(buffer + done, user, piece);
        else
            __builtin_memcpy(user, buffer + done, piece);
        done += piece;
    }
    return true;
}

} // namespace

std::optional<uint64_t> userPhys(vmm::AddressSpace aspace, uint64_t va) {
    if (va >= uaccess::USER_MAX)
        return std::nullopt;
    const ptwalk::Lookup found = paging::lookup(aspace.pml4_phys, va);
    if (!found.mapped)
        return std::nullopt;
    // The page's address, without the offset of va; copy() adds that itself.
    return found.page_phys;
}

bool readUser(vmm::AddressSpace aspace, uint64_t va, void* dest, uint64_t len) {
    return copy(aspace, va, static_cast<uint8_t*>(dest), len, Direction::out_of_user);
}

bool writeUser(vmm::AddressSpace aspace, uint64_t va, const void* src, uint64_t len) {
    // The buffer is only read in this direction.
    return copy(aspace, va, static_cast<uint8_t*>(const_cast<void*>(src)), len,
                Direction::into_user);
}

Status writeUserU64(vmm::AddressSpace aspace, uint64_t va, uint64_t value) {
    // An aligned value lies within one page, so it is never left half written by an unmapped
    // second page.
    if (va % 8 != 0)
        return Error::MapFailed;
    uint8_t bytes[8];
    for (unsigned i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    if (!writeUser(aspace, va, bytes, sizeof bytes))
        return Error::MapFailed;
    return {};
}

} // namespace dynlink
