// What the linker's object table, relocation and symbol index share: the
// table's slots, and reads of records and names of user memory with the
// name hash they are keyed by. The index itself is dynlink_index.hpp.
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

// The one buffer symbol names are copied into (symName; nameVia for a name
// that crosses pages).
extern char name_buf[SYMBOL_NAME_BUF];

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

// The object's string table, [strtab, strtab + strsz), lies below USER_MAX
// without wrapping.
inline bool stringsInUserHalf(const Object& obj) {
    uint64_t end = 0;
    return !__builtin_add_overflow(obj.strtab, obj.strsz, &end) && end <= uaccess::USER_MAX;
}

inline const uint8_t* pageOf(const uint8_t* p) {
    return p - reinterpret_cast<uintptr_t>(p) % PAGE_SIZE;
}

// Hands the `count` 24-byte records at `table` to `visit` in order, with
// each one's byte offset in the table (24 x its index) plus `offset_base`,
// until it returns false: each record in place where it lies whole in a page (a run of them
// per page, one translation each), a copy where it crosses pages.
// Returns how many records were read; fewer than `count`, without visit
// saying stop, where one could not be (as recordVia).
template <class Visit>
[[gnu::always_inline]] inline uint64_t eachRecord(PageMemo& memo, vmm::AddressSpace aspace,
                                                  uint64_t table, uint64_t count, Visit visit,
                                                  uint64_t offset_base = 0) {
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
        // The count and the offset follow from the record's place, so a
        // record the visit skips costs only the step to the next.
        const uint8_t* const first = record;
        const uintptr_t origin = reinterpret_cast<uintptr_t>(record) - 24 * i - offset_base;
        for (const uint8_t* const end = record + 24 * run; record != end; record += 24)
            if (!visit(record, reinterpret_cast<uintptr_t>(record) - origin))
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
// is folded as its two head words, so that its hash needs no loop), and
// keeps the high 32 bits: each multiplication carries every bit of what it
// multiplies into its high bits, so these depend on every byte of the name,
// and the index takes its slot from the highest of them. The length is not
// folded in: a name holds no NUL, so its chunks already tell it from any
// other.
constexpr uint64_t HASH_MULTIPLIER = 0x9E3779B97F4A7C15ull;
constexpr uint64_t hashChunk(uint64_t hash, uint64_t chunk) {
    return (hash ^ chunk) * HASH_MULTIPLIER;
}
// The hash once every chunk is folded in.
constexpr uint32_t hashFinish(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }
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

// A name of at most 15 bytes from the 16 bytes at `bytes` (which lie in one
// page): its head words as Name holds them, true; false when the 16 bytes
// hold no NUL (the name is longer, and is read by nameVia).
[[gnu::always_inline]] inline bool shortHead(const uint8_t* bytes, uint64_t& head0,
                                             uint64_t& head1) {
    const Text head = bytesOf(bytes, 16);
    head0 = elf64::readU64(head, 0);
    head1 = 0;
    if (const uint64_t zeros = zeroBytes(head0); zeros != 0) {
        head0 = beforeZero(head0, zeros);
        return true;
    }
    // head1 is written only for a short name: a longer one's word kept
    // there would cost the short way a select.
    const uint64_t word1 = elf64::readU64(head, 8);
    const uint64_t zeros1 = zeroBytes(word1);
    if (zeros1 == 0) [[unlikely]]
        return false;
    head1 = beforeZero(word1, zeros1);
    return true;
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

} // namespace dynlink::run
