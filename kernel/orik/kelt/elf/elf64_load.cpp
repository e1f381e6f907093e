#include "kernel/orik/kelt/elf/elf64_load.hpp"

#include "hal/mem/hhdm.hpp"
#include "hal/mem/ptwalk.hpp"
#include "kernel/orik/kelt/mm/pmm.hpp"
#include "kernel/orik/kelt/mm/uaccess.hpp"

namespace elf64 {

namespace {

// An earlier loadable segment of the image (program header below `index`)
// covers `page`.
bool earlierSegmentCovers(Text data, uint64_t base, uint16_t index, uint64_t page) {
    for (uint16_t i = 0; i < index; ++i) {
        const std::optional<Segment> seg = segmentAt(data, base, i);
        if (seg && page >= seg->page_start && page < seg->page_end)
            return true;
    }
    return false;
}

// The protections of a page two segments share: writable when either is,
// executable when either is.
uint64_t unionFlags(uint64_t a, uint64_t b) {
    return ptwalk::PTE_USER | ((a | b) & ptwalk::PTE_WRITE) | (a & b & ptwalk::PTE_NX);
}

// Gives the segment's page at `page` its frame: a fresh zeroed one, or, when
// an earlier segment of the same image already mapped the page, that one
// frame with both segments' protections (ordinary links end the code and
// start the data in one page). A page mapped before this image is replaced.
Status placePage(vmm::AddressSpace aspace, Text data, uint64_t base, uint16_t index,
                 const Segment& seg, uint64_t page) {
    const std::optional<vmm::PageMapping> old = vmm::pageMapping(aspace, page);
    if (old && earlierSegmentCovers(data, base, index, page)) {
        const Status merged =
            vmm::setPageFlags(aspace, page, unionFlags(old->flags, seg.page_flags));
        if (!merged.ok())
            return merged.error();
        // The zero tail of this segment is zero here too, whatever the
        // earlier one left in the shared page.
        const uint64_t tail = seg.vaddr + seg.file.len;
        const uint64_t from = tail > page ? tail : page;
        const uint64_t end = seg.vaddr + seg.memsz;
        const uint64_t to = end < page + PAGE_SIZE ? end : page + PAGE_SIZE;
        if (from < to)
            __builtin_memset(hhdm::at<uint8_t>(old->phys) + (from - page), 0, to - from);
        return {};
    }
    const std::optional<uint64_t> frame = pmm::allocFrame();
    if (!frame)
        return Error::OutOfMemory;
    __builtin_memset(hhdm::at<uint8_t>(*frame), 0, PAGE_SIZE);
    return vmm::mapPage(aspace, page, *frame, seg.page_flags);
}

// Maps and fills every segment of an image whose plan succeeded, in program
// header order: where segments overlap, the later one's bytes win.
Status placeSegments(vmm::AddressSpace aspace, Text data, uint64_t base) {
    const uint16_t headers = programHeaderCount(data);
    for (uint16_t i = 0; i < headers; ++i) {
        const std::optional<Segment> seg = segmentAt(data, base, i);
        if (!seg)
            continue;
        for (uint64_t page = seg->page_start; page < seg->page_end; page += PAGE_SIZE) {
            const Status placed = placePage(aspace, data, base, i, *seg, page);
            if (!placed.ok())
                return placed.error();
        }
        if (!uaccess::writeSpace(aspace, seg->vaddr, seg->file.ptr, seg->file.len))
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
