#include "kernel/orik/kelt/elf/elf64_load.hpp"

#include "hal/mem/hhdm.hpp"
#include "kernel/orik/kelt/elf/dynlink.hpp"
#include "kernel/orik/kelt/mm/pmm.hpp"

namespace elf64 {

namespace {

// Maps and fills every segment of an image whose plan succeeded. A page that
// an earlier segment mapped gets a fresh frame again: the new mapping
// replaces the old one.
Status placeSegments(vmm::AddressSpace aspace, Text data, uint64_t base) {
    const uint16_t headers = programHeaderCount(data);
    for (uint16_t i = 0; i < headers; ++i) {
        const std::optional<Segment> seg = segmentAt(data, base, i);
        if (!seg)
            continue;
        for (uint64_t page = seg->page_start; page < seg->page_end; page += PAGE_SIZE) {
            const std::optional<uint64_t> frame = pmm::allocFrame();
            if (!frame)
                return Error::OutOfMemory;
            __builtin_memset(hhdm::at<uint8_t>(*frame), 0, PAGE_SIZE);
            const Status mapped = vmm::mapPage(aspace, page, *frame, seg->page_flags);
            if (!mapped.ok())
                return mapped.error();
        }
        if (!dynlink::writeUser(aspace, seg->vaddr, seg->file.ptr, seg->file.len))
            return Error::MapFailed;
    }
    return {};
}

Result<Image> place(vmm::AddressSpace aspace, Text data, uint64_t base, Result<Image> plan) {
    if (!plan.ok())
        return plan.error();
    const Status placed = placeSegments(aspace, data, base);
    if (!placed.ok())
        return placed.error();
    return plan.value();
}

} // namespace

Result<Image> load(vmm::AddressSpace aspace, Text data) {
    return place(aspace, data, 0, planLoad(data));
}

Result<Image> loadShared(vmm::AddressSpace aspace, uint64_t base, Text data) {
    return place(aspace, data, base, planLoadShared(data, base));
}

} // namespace elf64
