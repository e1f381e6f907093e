/*
 * Obtains pages and pool memory from the firmware's boot services and notes every block in one
 * static table before the caller sees it. Each allocator fetches the boot services, requests
 * LoaderData memory, passes the result to recordOwnRange and hands out the block only when that
 * succeeded. The table keeps its entries until reset, so code that runs later can walk it by
 * index.
 */
#include "efi/alloc.hpp"

#include "efi/efi.hpp"
#include "efi/firmware.hpp"
#include "efi/serial.hpp"
#include "messages.hpp"

namespace alloc {

namespace {

OwnRange own_ranges[MAX_OWN_RANGES];
uint64_t own_count = 0;

constexpr uint64_t PAGE_MASK = PAGE_SIZE - 1;

} // namespace

bool recordOwnRange(uint64_t address, uint64_t length) {
    // Rounds outwards, start down and end up: address 0x1800 with length 0x1000 is recorded as
    // 0x1000 to 0x3000.
    uint64_t start = address & ~PAGE_MASK;
    uint64_t end = serial::checkedAdd(address, length, "自有区间末端溢出");
    end = serial::checkedAdd(end, PAGE_MASK, "自有区间末端溢出") & ~PAGE_MASK;
    // The firmware hands out consecutive blocks next to each other, upwards
    // or (like OVMF) downwards; growing the last entry either way keeps one
    // entry per run however many page-table pages a large machine needs.
    if (own_count > 0) {
        OwnRange& last = own_ranges[own_count - 1];
        if (last.base + last.len == start) {
            last.len += end - start;
            return true;
        }
        if (end == last.base) {
            last.base = start;
            last.len += end - start;
            return true;
        }
    }
    // Merging is tried first, so a full table still takes a block that touches its last entry;
    // only one that needs a new entry gets false.
    if (own_count == MAX_OWN_RANGES)
        return false;
    own_ranges[own_count++] = OwnRange{start, end - start};
    return true;
}

std::optional<efi::Block> allocPages(uint64_t pages) {
    efi::BootServices* bs = firmware::bootServices();
    if (bs == nullptr)
        return {};
    uint64_t len = serial::checkedMul(pages, PAGE_SIZE, "页数乘页大小溢出");
    uint64_t address = 0;
    if (efi::isError(bs->allocate_pages(efi::ALLOCATE_ANY_PAGES, efi::LoaderData, pages, &address)))
        return {};
    if (!recordOwnRange(address, len))
        return {};
    return efi::Block{address, len};
}

std::optional<efi::Block> allocPagesBelow(uint64_t pages, uint64_t max_address) {
    efi::BootServices* bs = firmware::bootServices();
    if (bs == nullptr)
        return {};
    uint64_t len = serial::checkedMul(pages, PAGE_SIZE, "页数乘页大小溢出");
    // In and out: the firmware reads the upper limit from here and overwrites it with the start of
    // the block it chose.
    uint64_t address = max_address;
    if (efi::isError(
            bs->allocate_pages(efi::ALLOCATE_MAX_ADDRESS, efi::LoaderData, pages, &address)))
        return {};
    if (!recordOwnRange(address, len))
        return {};
    return efi::Block{address, len};
}

std::optional<efi::Block> allocPool(uint64_t bytes) {
    efi::BootServices* bs = firmware::bootServices();
    if (bs == nullptr)
        return {};
    void* buffer = nullptr;
    if (efi::isError(bs->allocate_pool(efi::LoaderData, bytes, &buffer)))
        return {};
    auto address = reinterpret_cast<uintptr_t>(buffer);
    if (!recordOwnRange(address, bytes))
        return {};
    // The caller gets the exact address and size, while the table holds the whole pages around
    // them.
    return efi::Block{address, bytes};
}

uint64_t ownRangeCount() { return own_count; }

const OwnRange& ownRange(uint64_t index) {
    if (index >= own_count)
        serial::internalFault(msg::INTERNAL_OWN_RANGE);
    return own_ranges[index];
}

void reset() { own_count = 0; }

} // namespace alloc
