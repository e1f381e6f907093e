/*
 * Supplies a missing table level for nextLevel: takes a page, clears it, then links it.
 */
#include "hal/mem/ptwalk.hpp"

namespace ptwalk {

Step newTable(const Memory& mem, uint64_t& slot, uint64_t table_flags) {
    if (mem.take_page == nullptr)
        return {nullptr, Result::no_page};
    const NewPage page = mem.take_page(mem.ctx);
    if (!page.present)
        return {nullptr, Result::no_page};
    PageTable* fresh = mem.table_at(page.phys);
    for (uint64_t& e : fresh->entry)
        e = 0;
    // Linked last, so failure leaves the slot unchanged and no stale entries become reachable.
    slot = page.phys | table_flags | PTE_PRESENT;
    return {fresh, Result::ok};
}

} // namespace ptwalk
