// The symbol index's table and its inline paths (dynlink_index.cpp builds
// it; dynlink.hpp says what it answers). Everything here must give
// findPlain's definition: the index is an optimisation of the plain search,
// never a second meaning of a name.
//
// Two ways in, both probing the same table:
//   - lookup, for a name read by nameVia (any length): the probe by hash,
//     the head words compared, the rest of a long name compared in place;
//   - findShort, relocation's usual case, inline in its loop: a name of at
//     most 15 bytes given by its two head words, which alone tell it from
//     every other name. It is the step measured by `./vorn bench`'s
//     reloc_per_symbol_insns.L4.R1000 (105 instructions per relocation,
//     counted one by one in docs/performance.md).
#pragma once

#include <optional>
#include <stdint.h>

#include "kernel/orik/kelt/elf/dynlink.hpp"
#include "kernel/orik/kelt/elf/dynlink_run.hpp"

namespace dynlink::run {

// Where a slot's definition is, in 32 bits: the object's slot above
// WHERE_OBJECT_SHIFT, the symbol's byte offset in its table (24 x its index)
// below. Only the first INDEX_MAX_SYMBOLS symbols of a table are indexed (the
// guard's INDEX_MAX_FRAMES pages hold far fewer), so the offset fits.
constexpr unsigned WHERE_OBJECT_SHIFT = 27;
constexpr uint64_t INDEX_MAX_SYMBOLS = (uint64_t{1} << WHERE_OBJECT_SHIFT) / 24;
static_assert(MAX_OBJECTS <= (uint64_t{1} << (32 - WHERE_OBJECT_SHIFT)));
static_assert(INDEX_MAX_FRAMES * PAGE_SIZE / 24 < INDEX_MAX_SYMBOLS);

constexpr uint32_t whereOf(size_t object, uint64_t table_offset) {
    return static_cast<uint32_t>(object << WHERE_OBJECT_SHIFT | table_offset);
}

// The index's answer for a name: the definition, or none when no object
// defines it; findPlain's answer in every case. `held` when a slot of the
// index gave it: the answer for the same name stays right while the index
// stays in force (its pages unwritten).
struct Answer {
    enum class From : uint8_t { nowhere, index, plain };
    Definition definition{}; // when found
    From from = From::nowhere;
    bool found() const { return from != From::nowhere; }
    bool held() const { return from == From::index; }
};

// One name: what a probe compares, in 32 bytes. A slot belongs to the index
// in force when its generation is the current one, so a new index needs no
// clearing.
struct Slot {
    uint64_t head[2]; // the name's first bytes, as Name holds them
    uint64_t value;   // the answer's address: base + symbol value
    uint32_t where;   // the answer's object and symbol (whereOf)
    uint32_t generation;

    Definition definition() const {
        return Definition{where >> WHERE_OBJECT_SHIFT,
                          (where & ((uint32_t{1} << WHERE_OBJECT_SHIFT) - 1)) / 24, value};
    }
};
// The rest of a slot's name, for a name of NAME_HEAD bytes or more (left as
// it is for a shorter one, whose head words are all of it).
struct SlotName {
    const char* text;  // the bytes through the direct map; null when they cross pages
    uint32_t name_off; // for a name that crosses pages: read again in place
    uint16_t len;
};
struct Index {
    Slot table[INDEX_SLOTS];
    SlotName names[INDEX_SLOTS];
    uint32_t generation;
    IndexState state;
};
extern Index index;

// The first slot a name with hash `hash` may be in: its highest bits, the
// best mixed (symbolHash).
constexpr unsigned INDEX_SLOT_BITS = 14;
static_assert(INDEX_SLOTS == size_t{1} << INDEX_SLOT_BITS);
constexpr size_t slotOf(uint32_t hash) { return hash >> (32 - INDEX_SLOT_BITS); }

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
    if (full.len != name.text.len)
        return false;
    if (full.text != nullptr) [[likely]]
        return sameBytes(full.text + NAME_HEAD, name.text.ptr + NAME_HEAD,
                         name.text.len - NAME_HEAD);
    return splitNameIs(i, name.text);
}

// The slot that holds `name`, or the empty slot where it would go.
[[gnu::always_inline]] inline size_t probe(const Name& name) {
    for (size_t i = slotOf(name.hash);; i = (i + 1) & (INDEX_SLOTS - 1))
        if (!live(index.table[i]) || nameIs(i, name))
            return i;
}

// The hash of a name of at most 15 bytes from its head words (symbolHash's).
[[gnu::always_inline]] inline uint32_t shortHash(uint64_t head0, uint64_t head1) {
    return hashFinish(hashChunk(hashChunk(0, head0), head1));
}

// The slot of the name of at most 15 bytes whose head words are `head0` and
// `head1` (shortHead's), or null when the index does not hold it;
// `generation` is the index's, read once by the caller. The same slot as
// probe, by the head words alone: a longer name has no NUL among its head
// words, so none can equal these.
[[gnu::always_inline]] inline const Slot* findShort(uint64_t head0, uint64_t head1,
                                                    uint32_t generation) {
    const Slot* const table = index.table;
    // The slots from the hash's on, wrapping at the table's end.
    for (const Slot* slot = table + slotOf(shortHash(head0, head1));;) {
        if (slot->generation != generation) [[unlikely]]
            return nullptr;
        if (slot->head[0] == head0 && slot->head[1] == head1) [[likely]]
            return slot;
        if (++slot == table + INDEX_SLOTS)
            slot = table;
    }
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
            return Answer{slot.definition(), Answer::From::index};
    }
    return lookupElsewhere(aspace, name);
}

// Relocation is about to write into the frame at `phys`: an index read
// from that frame goes stale. The frame hook of the write stream, so it is
// told of a page before the page's first write (and again whenever the
// stream translates it anew); always true.
bool noteWrite(uint64_t phys);

} // namespace dynlink::run
