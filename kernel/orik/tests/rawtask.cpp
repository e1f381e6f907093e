/*
 * Builds a ring-3 task from raw machine code: spawn makes an address space, mapFresh gives it a
 * code page and a stack page, and the scheduler gets the task last, once both are filled.
 */
#include "kernel/orik/tests/rawtask.hpp"

#include "hal/mem/hhdm.hpp"
#include "hal/mem/paging.hpp"
#include "kernel/orik/kelt/mm/pmm.hpp"
#include "kernel/orik/kelt/mm/vmm.hpp"
#include "kernel/orik/kelt/sched/sched.hpp"
#include "lib/check.hpp"
#include "lib/page.hpp"

namespace rawtask {

namespace {

// A zeroed frame mapped at `va`; its direct-map address, or null.
uint8_t* mapFresh(vmm::AddressSpace as, uint64_t va, uint64_t flags) {
    auto frame = pmm::allocFrame();
    if (!frame)
        return nullptr;
    auto* page = reinterpret_cast<uint8_t*>(hhdm::toVirt(*frame));
    for (uint64_t i = 0; i < PAGE_SIZE; ++i)
        page[i] = 0;
    return vmm::mapPage(as, va, *frame, flags).ok() ? page : nullptr;
}

} // namespace

Result<uint32_t> spawn(const uint8_t* start, const uint8_t* end) {
    KCHECK(end >= start && static_cast<uint64_t>(end - start) <= PAGE_SIZE);
    auto as = vmm::createAddressSpace();
    if (!as)
        return Error::OutOfMemory;
    // Without PTE_WRITE the task cannot change its code; the copy below still works because it
    // writes through the direct-map address.
    uint8_t* code = mapFresh(*as, CODE_VA, paging::PTE_USER);
    if (code == nullptr || !mapFresh(*as, STACK_PAGE_VA, paging::PTE_USER | paging::PTE_WRITE))
        return Error::OutOfMemory;
    for (const uint8_t* p = start; p < end; ++p)
        *code++ = *p;
    // Pushes move down, so the stack starts at the page's end: 0x7fff0000 + 4096 = 0x7fff1000.
    return sched::spawnUser(CODE_VA, STACK_PAGE_VA + PAGE_SIZE, *as);
}

} // namespace rawtask
