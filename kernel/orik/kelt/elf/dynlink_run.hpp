// What the linker's object table, relocation and symbol index share: the
// table's slots, and reads of user memory through remembered translations.
//
// The page tables of a space being linked do not change while it is linked
// (relocation writes program data, never a table), so the frame found for a
// page once stays right; remembering the last page per stream of reads
// (relocation entries, symbols, names, targets) saves a walk per access.
// Only translations are remembered, never bytes: every read sees the memory
// as it is at that moment, exactly like readUser.
#pragma once

#include <optional>
#include <stdint.h>

#include "hal/mem/hhdm.hpp"
#include "kernel/orik/kelt/elf/dynlink.hpp"
#include "kernel/orik/kelt/elf/elf64.hpp"
#include "kernel/orik/kelt/mm/uaccess.hpp"
#include "lib/page.hpp"

namespace dynlink::run {

// The object table, MAX_OBJECTS slots in index order.
Object* slots();

// Called with the frame of every page a memo translates anew; false refuses
// the page (the read then fails as if the page were unmapped).
using FrameHook = bool (*)(uint64_t phys);

// The last page translated for one stream of reads.
struct PageMemo {
    uint64_t page = 1; // never a page address: nothing remembered yet
    uint64_t phys = 0;
    uint8_t* bytes = nullptr; // the frame through the direct map
    FrameHook hook = nullptr;
};

// The byte at user address `va` through the direct map; null where userPhys
// finds no page (or the hook refuses it).
inline uint8_t* userAt(PageMemo& memo, vmm::AddressSpace aspace, uint64_t va) {
    const uint64_t page = va & ~(PAGE_SIZE - 1);
    if (page != memo.page) [[unlikely]] {
        const std::optional<uint64_t> phys = userPhys(aspace, va);
        if (!phys || (memo.hook != nullptr && !memo.hook(*phys)))
            return nullptr;
        memo.page = page;
        memo.phys = *phys;
        memo.bytes = hhdm::at<uint8_t>(*phys);
    }
    return memo.bytes + (va - page);
}

// readUser through `memo`: the same bytes and the same failures.
inline bool readVia(PageMemo& memo, vmm::AddressSpace aspace, uint64_t va, void* dest,
                    uint64_t len) {
    uint64_t end = 0;
    if (__builtin_add_overflow(va, len, &end) || end > uaccess::USER_MAX)
        return false;
    auto* out = static_cast<uint8_t*>(dest);
    while (va < end) {
        const uint8_t* src = userAt(memo, aspace, va);
        if (src == nullptr)
            return false;
        const uint64_t room = PAGE_SIZE - va % PAGE_SIZE;
        const uint64_t piece = end - va < room ? end - va : room;
        __builtin_memcpy(out, src, piece);
        out += piece;
        va += piece;
    }
    return true;
}

// Little-endian fields of a record already copied out.
inline uint64_t le64(const uint8_t* p) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    uint64_t v = 0;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline uint32_t le32(const uint8_t* p) {
    uint32_t v = 0;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline uint16_t le16(const uint8_t* p) {
    uint16_t v = 0;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// The 24-byte record at table + 24 × index; false when the address wraps or
// the bytes cannot be read.
inline bool readRecordVia(PageMemo& memo, vmm::AddressSpace aspace, uint64_t table, uint64_t index,
                          uint8_t (&out)[24]) {
    uint64_t offset = 0;
    uint64_t va = 0;
    if (__builtin_mul_overflow(index, uint64_t{24}, &offset) ||
        __builtin_add_overflow(table, offset, &va))
        return false;
    return readVia(memo, aspace, va, out, sizeof out);
}

// A symbol's name and its symbolHash.
struct Name {
    Text text;
    uint32_t hash;
    bool copied; // the text is in the shared name buffer, not in a user page
};

// symbolHash, one byte at a time.
constexpr uint32_t HASH_START = 2166136261u;
constexpr uint32_t hashStep(uint32_t hash, uint8_t c) { return (hash ^ c) * 16777619u; }

// The string at name offset `off` of `obj` as symName reads it (absent for
// offset 0, an offset at or past strsz, a start that wraps, an unreadable
// byte before the NUL, or no NUL within SYMBOL_NAME_BUF bytes). The text is
// a view of the user page when the name and its NUL lie in one page, else a
// copy in the shared name buffer.
std::optional<Name> nameVia(PageMemo& memo, vmm::AddressSpace aspace, const Object& obj,
                            uint64_t off);

// The index's answer for a name read by nameVia: the address, or absent
// when no object defines it; resolve's answer in every case.
std::optional<uint64_t> lookup(vmm::AddressSpace aspace, const Name& name);

// A relocation wrote 8 bytes into the frame at `phys`: an index read from
// that frame goes stale.
void noteWrite(uint64_t phys);

} // namespace dynlink::run
