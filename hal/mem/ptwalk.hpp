// The one walker of four-level x86-64 page tables, shared by every tree the
// system touches: the loader's boot tables (tables addressed by identity), the
// kernel's and the user address spaces (tables reached through the direct
// map), and simulated RAM in the host tests. The caller says how a table's
// physical address becomes a pointer and where pages for new tables come
// from; the walker itself holds no state and never logs, traps or flushes
// the TLB.
// It builds for the freestanding loader (where long is 32 bits) as well as the
// kernel, so it uses fixed-width types and nothing beyond <stdint.h> and lib/.
#pragma once

#include <stdint.h>

#include "lib/page.hpp"

namespace ptwalk {

constexpr uint64_t ENTRIES = 512;

// Entry bits, the same at every level (Intel SDM vol. 3A, 4.5 "4-level paging").
constexpr uint64_t PTE_PRESENT = 0x1;
constexpr uint64_t PTE_WRITE = 0x2;
constexpr uint64_t PTE_USER = 0x4;
constexpr uint64_t PTE_PWT = 0x8;
constexpr uint64_t PTE_PCD = 0x10;
// A 1 GiB page at the third level, a 2 MiB page at the second.
constexpr uint64_t PTE_LARGE = 0x80;
constexpr uint64_t PTE_NX = 0x8000000000000000ull;
// The next table's or the page's physical address.
constexpr uint64_t PTE_ADDR_MASK = 0x000FFFFFFFFFF000ull;

// One table: 512 entries filling exactly one page.
struct alignas(PAGE_SIZE) PageTable {
    uint64_t entry[ENTRIES];
};
static_assert(sizeof(PageTable) == PAGE_SIZE);

// Where a table level takes its index from: level 4 (PML4) bits 47..39 down to
// level 1 (page table) bits 20..12.
constexpr uint64_t indexAt(uint64_t va, unsigned level) {
    return (va >> (12 + 9 * (level - 1))) & (ENTRIES - 1);
}

// The bytes one entry at `level` maps: 4 KiB at level 1, 2 MiB at level 2,
// 1 GiB at level 3.
constexpr uint64_t spanAt(unsigned level) { return PAGE_SIZE << (9 * (level - 1)); }

// Bits 63..48 copy bit 47; the processor translates no other address.
constexpr bool isCanonical(uint64_t va) {
    const uint64_t top = va >> 47;
    return top == 0 || top == 0x1FFFF;
}

// A physical page for a new table, or none.
struct NewPage {
    bool present = false;
    uint64_t phys = 0;
};

// How the tables of one tree are reached and where new ones come from.
struct Memory {
    // The table at physical address `phys` (page aligned) as a pointer:
    // identity in the loader, the direct map in the kernel.
    PageTable* (*table_at)(uint64_t phys) = nullptr;
    // A page for a new table, called with `ctx`; null when no table may be
    // made (a walk that needs one then fails with no_page).
    NewPage (*take_page)(void* ctx) = nullptr;
    void* ctx = nullptr;
};

enum class Result : uint8_t {
    ok,
    no_page,    // a table was missing and the page source had none
    large_page, // the walk met a large-page entry where it needed a table
};

// A table reached on the way down: `table` is null exactly when `result` is
// not ok.
struct Step {
    PageTable* table = nullptr;
    Result result = Result::ok;
};

// What the tables say about one address.
struct Lookup {
    // The entry the walk ended on: the leaf that maps the address, or the
    // entry that maps nothing (not present, or PTE_LARGE in the top level).
    uint64_t entry = 0;
    // The level of `entry`: 1 for a 4 KiB page, 2 for a 2 MiB page, 3 for a
    // 1 GiB page; 0 when the address is not canonical and nothing was read.
    unsigned level = 0;
    // `entry` is present and maps a page of spanAt(level) bytes.
    bool mapped = false;
    // When mapped: the physical address of the 4 KiB page that holds the
    // address (for a large page, its frame plus the 4 KiB-aligned offset).
    uint64_t page_phys = 0;
    // Over every entry read, the leaf included: PTE_USER and PTE_WRITE when
    // all of them carry it, PTE_NX when any does.
    uint64_t access = 0;
};

// The walk itself is inline, so that a caller's pointer hook becomes a
// direct call; only the making of a new table is out of line. The mapping
// path is forced inline: left to itself the compiler keeps its loop out of
// line and pays an indirect call per level.

// A table for the empty `slot` from the page source, cleared and entered as
// (page | table_flags | PTE_PRESENT).
Step newTable(const Memory& mem, uint64_t& slot, uint64_t table_flags);

// The table that table.entry[idx] points to, made by newTable when the entry
// is not present. An existing entry takes only the PTE_USER of `table_flags`
// (a user mapping opens the branch to ring 3; a read-only branch stays
// read-only). An entry with PTE_LARGE fails whether present or not, and is
// left as it is.
inline Step nextLevel(const Memory& mem, PageTable& table, uint64_t idx, uint64_t table_flags) {
    uint64_t& slot = table.entry[idx];
    // Checked before presence: a large-page bit is never taken for a table,
    // not even one to be replaced.
    if (slot & PTE_LARGE)
        return {nullptr, Result::large_page};
    if (!(slot & PTE_PRESENT))
        return newTable(mem, slot, table_flags);
    const uint64_t user_bit = table_flags & PTE_USER;
    if (user_bit && !(slot & PTE_USER))
        slot |= user_bit;
    return {mem.table_at(slot & PTE_ADDR_MASK), Result::ok};
}

// The page table (level 1) that holds the entry for `va` in the tree at
// `root`, made level by level, from the top, where missing. Tables made
// before a failure stay.
[[gnu::always_inline]] inline Step leafTable(const Memory& mem, uint64_t root, uint64_t va,
                                             uint64_t table_flags) {
    Step step{mem.table_at(root), Result::ok};
    for (unsigned level = 4; level > 1; --level) {
        step = nextLevel(mem, *step.table, indexAt(va, level), table_flags);
        if (step.result != Result::ok)
            break;
    }
    return step;
}

// Stores `leaf` as the level-1 entry for `va`, overwriting the old one.
inline void setLeaf(PageTable& page_table, uint64_t va, uint64_t leaf) {
    page_table.entry[indexAt(va, 1)] = leaf;
}

// Maps the 4 KiB page at `va`: leafTable, then setLeaf with the whole entry
// `leaf` (address and flags, as the caller composed it).
[[gnu::always_inline]] inline Result map4k(const Memory& mem, uint64_t root, uint64_t va,
                                           uint64_t leaf, uint64_t table_flags) {
    const Step step = leafTable(mem, root, va, table_flags);
    if (step.result == Result::ok)
        setLeaf(*step.table, va, leaf);
    return step.result;
}

// What a walk tells a tracer of each entry it reads, top level first: the
// level (4 = PML4), the table's physical address, the index and the entry.
struct NoTrace {
    void operator()(unsigned, uint64_t, uint64_t, uint64_t) const {}
};

// Walks the tree at `root` to the entry that maps `va`, following 2 MiB and
// 1 GiB pages; reads only, so `mem.take_page` is not used. `trace` sees every
// entry read on the way (the one lookup returns included).
template <class Trace = NoTrace>
inline Lookup lookup(const Memory& mem, uint64_t root, uint64_t va, Trace trace = {}) {
    Lookup out;
    if (!isCanonical(va))
        return out;
    uint64_t all = PTE_USER | PTE_WRITE;
    uint64_t any = 0;
    uint64_t table = root;
    for (unsigned level = 4; level >= 1; --level) {
        const uint64_t idx = indexAt(va, level);
        const uint64_t e = mem.table_at(table)->entry[idx];
        trace(level, table, idx, e);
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
