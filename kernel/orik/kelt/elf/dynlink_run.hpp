// What the linker's object table, relocation and symbol index share: the
// table's slots, reads of records and names of user memory, the name hash,
// and the index's slots (probed inline by relocation).
//
// The page tables of a space being linked do not change while it is linked
// (relocation writes program data, never a table), so the frame found for a
// page once stays right: every stream of reads (relocation entries, symbols,
// names, targets) goes through a PageMemo of its own, which saves a walk
// per access. Only translations are remembered, never bytes: every read
// sees the memory as it is at that moment, exactly like readUser.
#pragma once

#include <optional>
#include <stdint.h>

#include "kernel/orik/kelt/elf/dynlink.hpp"
#include "kernel/orik/kelt/elf/elf64.hpp"
#include "kernel/orik/kelt/mm/uaccess.hpp"
#include "lib/page.hpp"

namespace dynlink::run {

// The object table, MAX_OBJECTS slots in index order.
Object* slots();

// `len` bytes of user memory (or a copy of them) as the ELF reader's field
// reads take them (elf64::readU16, readU32, readU64).
inline Text bytesOf(const uint8_t* p, uint64_t len) {
    return Text(reinterpret_cast<const char*>(p), len);
}

// A 24-byte record: a symbol or a relocation entry.
inline Text record(const uint8_t* p) { return bytesOf(p, 24); }

// The 24-byte record at `va`, which the caller knows lies below USER_MAX
// without wrapping: recordVia without the address checks.
[[gnu::always_inline]] inline const uint8_t* recordAt(PageMemo& memo, vmm::AddressSpace aspace,
                                                      uint64_t va, uint8_t (&scratch)[24]) {
    if (va % PAGE_SIZE <= PAGE_SIZE - 24) [[likely]]
        return userAt(memo, aspace, va);
    return readUserVia(memo, aspace, va, scratch, sizeof scratch) ? scratch : nullptr;
}

// The 24-byte record at table + 24 × index: a pointer into the user page
// when the record lies in one page, else a copy in `scratch`; null when the
// address wraps or the bytes cannot be read (as readUser).
[[gnu::always_inline]] inline const uint8_t* recordVia(PageMemo& memo, vmm::AddressSpace aspace,
                                                       uint64_t table, uint64_t index,
                                                       uint8_t (&scratch)[24]) {
    uint64_t offset = 0;
    uint64_t va = 0;
    uint64_t end = 0;
    if (__builtin_mul_overflow(index, uint64_t{24}, &offset) ||
        __builtin_add_overflow(table, offset, &va) || __builtin_add_overflow(va, 24, &end) ||
        end > uaccess::USER_MAX) [[unlikely]]
        return nullptr;
    return recordAt(memo, aspace, va, scratch);
}

// The `count` 24-byte records at `table` lie below USER_MAX without
// wrapping, so recordAt may read any of them.
inline bool tableInUserHalf(uint64_t table, uint64_t count) {
    uint64_t bytes = 0;
    uint64_t end = 0;
    return !__builtin_mul_overflow(count, uint64_t{24}, &bytes) &&
           !__builtin_add_overflow(table, bytes, &end) && end <= uaccess::USER_MAX;
}

inline const uint8_t* pageOf(const uint8_t* p) {
    return p - reinterpret_cast<uintptr_t>(p) % PAGE_SIZE;
}

// Hands the `count` 24-byte records at `table` to `visit` in order, until it
// returns false: each record in place where it lies whole in a page (a run
// of them per page, one translation each), a copy where it crosses pages.
// Returns how many records were read; fewer than `count`, without visit
// saying stop, where one could not be (as recordVia).
template <class Visit>
[[gnu::always_inline]] inline uint64_t eachRecord(PageMemo& memo, vmm::AddressSpace aspace,
                                                  uint64_t table, uint64_t count, Visit visit) {
    const bool in_user_half = tableInUserHalf(table, count);
    uint64_t i = 0;
    while (i < count) {
        uint8_t scratch[24];
        const uint8_t* record = in_user_half ? recordAt(memo, aspace, table + 24 * i, scratch)
                                             : recordVia(memo, aspace, table, i, scratch);
        if (record == nullptr)
            return i;
        uint64_t run = 1;
        if (record != scratch) {
            const uint64_t in_page =
                static_cast<uint64_t>(pageOf(record) + PAGE_SIZE - record) / 24;
            run = in_page < count - i ? in_page : count - i;
        }
        // The count follows from the record's place, so a record the visit
        // skips costs only the step to the next.
        const uint8_t* const first = record;
        for (const uint8_t* const end = record + 24 * run; record != end; record += 24)
            if (!visit(record))
                return i + static_cast<uint64_t>(record - first) / 24 + 1;
        i += run;
    }
    return i;
}

// Bytes of a name the index keeps beside it, so that most names are told
// apart, or found equal, without reading them.
constexpr size_t NAME_HEAD = 16;

// A symbol's name and its symbolHash.
struct Name {
    Text text;
    uint32_t hash;
    bool copied;      // the text is in the shared name buffer, not in a user page
    uint64_t head[2]; // its first NAME_HEAD bytes, little-endian, zero-padded
};

// symbolHash folds the name's 8-byte little-endian chunks into 64 bits, the
// last chunk padded with zeros and at least two chunks taken (a shorter name
// is folded as its two head words, so that its hash needs no loop), then
// mixes the high bits down. The length is not folded in: a name holds no
// NUL, so its chunks already tell it from any other.
constexpr uint64_t HASH_MULTIPLIER = 0x9E3779B97F4A7C15ull;
constexpr uint64_t hashChunk(uint64_t hash, uint64_t chunk) {
    return (hash ^ chunk) * HASH_MULTIPLIER;
}
// The hash once every chunk is folded in.
constexpr uint32_t hashFinish(uint64_t hash) {
    return static_cast<uint32_t>(((hash ^ hash >> 29) * HASH_MULTIPLIER) >> 32);
}
// hashFinish after the chunks a name of `len` bytes has (ceil(len / 8)),
// with the zero chunk that makes two for a name of at most 8 bytes. (A name
// of no bytes folds two zero chunks into zero: nothing to add.)
constexpr uint32_t hashEnd(uint64_t hash, uint64_t len) {
    return hashFinish(len <= 8 ? hashChunk(hash, 0) : hash);
}

// A word has a zero byte: the lowest flagged byte is the first zero one.
constexpr uint64_t zeroBytes(uint64_t word) {
    return (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;
}

// The bytes of a word before its first zero byte, for `zeros` =
// zeroBytes(word) != 0; the rest cleared.
constexpr uint64_t beforeZero(uint64_t word, uint64_t zeros) {
    return word & (zeros ^ (zeros - 1)) >> 8;
}

// The `len` bytes at `a` and at `b` are equal, read a word at a time and
// never past either end.
inline bool sameBytes(const char* a, const char* b, uint64_t len) {
    if (len >= 8) {
        const Text ta(a, len);
        const Text tb(b, len);
        for (uint64_t i = 0; i + 8 < len; i += 8)
            if (elf64::readU64(ta, i) != elf64::readU64(tb, i))
                return false;
        // The last word, overlapping the one before it.
        return elf64::readU64(ta, len - 8) == elf64::readU64(tb, len - 8);
    }
    for (uint64_t i = 0; i < len; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// nameVia from byte `n` on, a byte at a time and into the following pages
// (the name is then copied into the shared name buffer); `bytes` is the
// name's start in its first page, `in_page` the bytes of it there (at most
// SYMBOL_NAME_BUF), `hash` and `head` the chunks taken before `n` (a
// multiple of 8).
std::optional<Name> nameRest(PageMemo& memo, vmm::AddressSpace aspace, uint64_t start,
                             const uint8_t* bytes, uint64_t in_page, uint64_t n, uint64_t hash,
                             const uint64_t (&head)[2]);

// The string at name offset `off` of `obj` as symName reads it (absent for
// offset 0, an offset at or past strsz, a start that wraps, an unreadable
// byte before the NUL, or no NUL within SYMBOL_NAME_BUF bytes). The text is
// a view of the user page when the name and its NUL lie in one page, else a
// copy in the shared name buffer.
[[gnu::always_inline]] inline std::optional<Name> nameVia(PageMemo& memo, vmm::AddressSpace aspace,
                                                          const Object& obj, uint64_t off) {
    uint64_t start = 0;
    if (off == 0 || off >= obj.strsz || __builtin_add_overflow(obj.strtab, off, &start) ||
        start >= uaccess::USER_MAX) [[unlikely]]
        return std::nullopt;
    const uint8_t* bytes = userAt(memo, aspace, start);
    if (bytes == nullptr) [[unlikely]]
        return std::nullopt;
    // Mostly the name and its NUL lie in the page where it starts: read a
    // word at a time while whole words stay in it.
    const uint64_t room = PAGE_SIZE - start % PAGE_SIZE;
    const uint64_t in_page = room < SYMBOL_NAME_BUF ? room : SYMBOL_NAME_BUF;
    uint64_t hash = 0;
    uint64_t head[2] = {0, 0};
    uint64_t n = 0;
    const Text page_part = bytesOf(bytes, in_page);
    for (; n + 8 <= in_page; n += 8) {
        uint64_t word = elf64::readU64(page_part, n);
        const uint64_t zeros = zeroBytes(word);
        if (zeros != 0) {
            const unsigned before_nul = static_cast<unsigned>(__builtin_ctzll(zeros)) / 8;
            word &= ~0ull >> 1 >> (63 - 8 * before_nul); // 0 for before_nul == 0
            if (before_nul != 0)
                hash = hashChunk(hash, word);
            if (n < NAME_HEAD)
                head[n / 8] = word;
            n += before_nul;
            return Name{Text(reinterpret_cast<const char*>(bytes), n),
                        hashEnd(hash, n),
                        false,
                        {head[0], head[1]}};
        }
        if (n < NAME_HEAD)
            head[n / 8] = word;
        hash = hashChunk(hash, word);
    }
    return nameRest(memo, aspace, start, bytes, in_page, n, hash, head);
}

// The index's answer for a name read by nameVia: the address, or absent
// when no object defines it; resolve's answer in every case. `held` when a
// slot of the index gave it: the answer for the same name stays right while
// the index stays in force (its pages unwritten).
struct Answer {
    enum class From : uint8_t { nowhere, index, resolve };
    uint64_t address = 0; // when found
    From from = From::nowhere;
    bool found() const { return from != From::nowhere; }
    bool held() const { return from == From::index; }
};

// The index itself (dynlink_index.cpp), probed inline by relocation.
//
// One name: what a probe compares, in 32 bytes. A slot belongs to the index
// in force when its generation is the current one, so a new index needs no
// clearing.
struct Slot {
    uint64_t head[2]; // the name's first bytes, as Name holds them
    uint64_t value;   // the answer: base + symbol value
    uint32_t hash;
    uint32_t generation;
};
// The rest of a slot's name, for a name longer than the head.
struct SlotName {
    const char* text;  // the bytes through the direct map; null when they cross pages
    uint32_t name_off; // for a name that crosses pages: read again in place
    uint16_t len;
    uint8_t object; // the defining object's slot
};
struct Index {
    Slot table[INDEX_SLOTS];
    SlotName names[INDEX_SLOTS];
    uint32_t generation;
    IndexState state;
};
extern Index index;

inline bool live(const Slot& slot) { return slot.generation == index.generation; }

// The name of slot `i`, crossing pages, compared where it lies.
bool splitNameIs(size_t i, Text text);

// Slot `i` holds exactly `name`. Equal heads holding a NUL are equal names,
// and a name of NAME_HEAD bytes or more has no NUL among its head words.
[[gnu::always_inline]] inline bool nameIs(size_t i, const Name& name) {
    const Slot& slot = index.table[i];
    if (slot.head[0] != name.head[0] || slot.head[1] != name.head[1])
        return false;
    if (name.text.len < NAME_HEAD) [[likely]]
        return true;
    const SlotName& full = index.names[i];
    if (slot.hash != name.hash || full.len != name.text.len)
        return false;
    if (full.text != nullptr) [[likely]]
        return sameBytes(full.text + NAME_HEAD, name.text.ptr + NAME_HEAD,
                         name.text.len - NAME_HEAD);
    return splitNameIs(i, name.text);
}

// The slot that holds `name`, or the empty slot where it would go.
[[gnu::always_inline]] inline size_t probe(const Name& name) {
    for (size_t i = name.hash & (INDEX_SLOTS - 1);; i = (i + 1) & (INDEX_SLOTS - 1))
        if (!live(index.table[i]) || nameIs(i, name))
            return i;
}

// An index of `aspace` is built and has not gone stale.
[[gnu::always_inline]] inline bool indexInForce(vmm::AddressSpace aspace) {
    const IndexState& state = index.state;
    return state.built && !state.stale && state.aspace.pml4_phys == aspace.pml4_phys;
}

// lookup where the index does not answer by itself.
Answer lookupElsewhere(vmm::AddressSpace aspace, const Name& name);

[[gnu::always_inline]] inline Answer lookup(vmm::AddressSpace aspace, const Name& name) {
    if (indexInForce(aspace)) [[likely]] {
        const Slot& slot = index.table[probe(name)];
        if (live(slot)) [[likely]]
            return Answer{slot.value, Answer::From::index};
    }
    return lookupElsewhere(aspace, name);
}

// Relocation is about to write into the frame at `phys`: an index read
// from that frame goes stale. The frame hook of the write stream, so it is
// told of a page before the page's first write (and again whenever the
// stream translates it anew); always true.
bool noteWrite(uint64_t phys);

} // namespace dynlink::run
