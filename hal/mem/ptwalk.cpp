#include "hal/mem/ptwalk.hpp"

namespace ptwalk {

Step nextLevel(const Memory& mem, PageTable& table, uint64_t idx, uint64_t table_flags) {
    uint64_t& slot = table.entry[idx];
    // Checked before presence: a large-page bit is never taken for a table,
    // not even one to be replaced.
    if (slot & PTE_LARGE)
        return {nullptr, Result::large_page};
    if (slot & PTE_PRESENT) {
        const uint64_t user_bit = table_flags & PTE_USER;
        if (user_bit && !(slot & PTE_USER))
            slot |= user_bit;
        return {mem.table_at(slot & PTE_ADDR_MASK), Result::ok};
    }
    if (mem.take_page == nullptr)
        return {nullptr, Result::no_page};
    const NewPage page = mem.take_page(mem.ctx);
    if (!page.present)
        return {nullptr, Result::no_page};
    PageTable* fresh = mem.table_at(page.phys);
    for (uint64_t& e : fresh->entry)
        e = 0;
    slot = page.phys | table_flags | PTE_PRESENT;
    return {fresh, Result::ok};
}

Step leafTable(const Memory& mem, uint64_t root, uint64_t va, uint64_t table_flags) {
    Step step{mem.table_at(root), Result::ok};
    for (unsigned level = 4; level > 1; --level) {
        step = nextLevel(mem, *step.table, indexAt(va, level), table_flags);
        if (step.result != Result::ok)
            break;
    }
    return step;
}

Result map4k(const Memory& mem, uint64_t root, uint64_t va, uint64_t leaf, uint64_t table_flags) {
    const Step step = leafTable(mem, root, va, table_flags);
    if (step.result == Result::ok)
        setLeaf(*step.table, va, leaf);
    return step.result;
}

Lookup lookup(const Memory& mem, uint64_t root, uint64_t va) {
    Lookup out;
    if (!isCanonical(va))
        return out;
    uint64_t all = PTE_USER | PTE_WRITE;
    uint64_t any = 0;
    uint64_t table = root;
    for (unsigned level = 4; level >= 1; --level) {
        const uint64_t e = mem.table_at(table)->entry[indexAt(va, level)];
        out.entry = e;
        out.level = level;
        // PTE_LARGE is reserved in the top level: such an entry maps nothing.
        if (!(e & PTE_PRESENT) || (level == 4 && (e & PTE_LARGE)))
            return out;
        all &= e;
        any |= e;
        if (level == 1 || (e & PTE_LARGE)) {
            const uint64_t within = va & (spanAt(level) - 1) & ~(PAGE_SIZE - 1);
            out.mapped = true;
            out.page_phys = (e & PTE_ADDR_MASK) + within;
            out.access = all | (any & PTE_NX);
            return out;
        }
        table = e & PTE_ADDR_MASK;
    }
    return out;
}

} // namespace ptwalk
