// The symbol index (dynlink.hpp): an open-addressing table of names in
// kernel memory, rebuilt for each relocation walk, and the guard that makes
// it step aside once a relocation writes where it was read from. Global and
// unlocked like the object table.
#include "kernel/orik/kelt/elf/dynlink.hpp"
#include "kernel/orik/kelt/elf/dynlink_run.hpp"
#include "kernel/orik/kelt/elf/elf64.hpp"

namespace dynlink {

namespace {

static_assert((INDEX_SLOTS & (INDEX_SLOTS - 1)) == 0 && INDEX_MAX_NAMES < INDEX_SLOTS);
constexpr size_t GUARD_SLOTS = 2 * INDEX_MAX_FRAMES;
static_assert((GUARD_SLOTS & (GUARD_SLOTS - 1)) == 0);

// One name. A slot belongs to the index in force when its generation is
// the current one, so a new index needs no clearing.
struct Slot {
    const char* name; // the bytes through the direct map; null when they cross pages
    uint64_t value;   // the answer: base + symbol value
    uint32_t hash;
    uint32_t generation;
    uint32_t name_off; // for a name that crosses pages: read again in place
    uint16_t len;
    uint8_t object; // the defining object's slot
};

struct GuardSlot {
    uint64_t frame;
    uint32_t generation;
};

Slot table[INDEX_SLOTS];
GuardSlot guard[GUARD_SLOTS];
uint32_t generation = 0;
IndexState state;
// The guard was full when a read needed one more page.
bool guard_refused = false;

bool sameSpace(vmm::AddressSpace a, vmm::AddressSpace b) { return a.pml4_phys == b.pml4_phys; }

bool live(const Slot& slot) { return slot.generation == generation; }

size_t guardStart(uint64_t frame) {
    return static_cast<size_t>(((frame >> 12) * 0x9E3779B97F4A7C15ull) >> 32) & (GUARD_SLOTS - 1);
}

bool guarded(uint64_t frame) {
    for (size_t i = guardStart(frame);; i = (i + 1) & (GUARD_SLOTS - 1)) {
        const GuardSlot& g = guard[i];
        if (g.generation != generation)
            return false;
        if (g.frame == frame)
            return true;
    }
}

// The frame hook of the index's reads: every page they read from is
// recorded, or refused once INDEX_MAX_FRAMES are.
bool guardFrame(uint64_t phys) {
    const uint64_t frame = phys & ~(PAGE_SIZE - 1);
    size_t i = guardStart(frame);
    for (; guard[i].generation == generation; i = (i + 1) & (GUARD_SLOTS - 1))
        if (guard[i].frame == frame)
            return true;
    if (state.frames == INDEX_MAX_FRAMES) {
        guard_refused = true;
        return false;
    }
    guard[i] = GuardSlot{frame, generation};
    ++state.frames;
    return true;
}

// A name that crosses pages is read again where it lies.
[[gnu::noinline]] bool splitNameIs(const Slot& slot, Text text) {
    return symbolNameEquals(state.aspace, run::slots()[slot.object], slot.name_off, text);
}

// The slot's name is exactly `text`.
inline bool nameIs(const Slot& slot, Text text) {
    if (slot.len != text.len)
        return false;
    if (slot.name != nullptr) [[likely]]
        return run::sameBytes(slot.name, text.ptr, text.len);
    return splitNameIs(slot, text);
}

// The slot that holds `name`, or the empty slot where it would go.
[[gnu::always_inline]] inline Slot& probe(const run::Name& name) {
    for (size_t i = name.hash & (INDEX_SLOTS - 1);; i = (i + 1) & (INDEX_SLOTS - 1)) {
        Slot& slot = table[i];
        if (!live(slot) || (slot.hash == name.hash && nameIs(slot, name.text)))
            return slot;
    }
}

// Takes a definition unless its name is already held (the first one
// stays); false when the table is full.
bool take(const run::Name& name, size_t object, uint32_t name_off, uint64_t value) {
    Slot& slot = probe(name);
    if (live(slot))
        return true;
    if (state.names == INDEX_MAX_NAMES)
        return false;
    slot = Slot{name.copied ? nullptr : name.text.ptr,
                value,
                name.hash,
                generation,
                name_off,
                static_cast<uint16_t>(name.text.len),
                static_cast<uint8_t>(object)};
    ++state.names;
    return true;
}

// Takes the defined symbols of object `k` in table order, stopping where
// lookupInObject gives up; false when the index must stop growing.
bool takeObject(size_t k, run::PageMemo& syms, run::PageMemo& strs) {
    const Object& obj = run::slots()[k];
    if (obj.symtab == 0 || obj.strtab == 0 || obj.sym_count == 0)
        return true;
    const bool in_user_half = run::tableInUserHalf(obj.symtab, obj.sym_count);
    for (size_t i = 0; i < obj.sym_count; ++i) {
        uint8_t scratch[24];
        const uint8_t* sym = in_user_half
                                 ? run::recordAt(syms, state.aspace, obj.symtab + 24 * i, scratch)
                                 : run::recordVia(syms, state.aspace, obj.symtab, i, scratch);
        if (sym == nullptr)
            return !guard_refused;
        const uint32_t name_off = run::le32(sym);
        if (run::le16(sym + 6) == elf64::SHN_UNDEF || name_off == 0)
            continue;
        // A name that cannot be read, or is too long for any relocation to
        // ask for, matches no name the index is asked about.
        const std::optional<run::Name> name = run::nameVia(strs, state.aspace, obj, name_off);
        if (!name) {
            if (guard_refused)
                return false;
            continue;
        }
        if (!take(*name, k, name_off, obj.base + run::le64(sym + 8)))
            return false;
    }
    return true;
}

} // namespace

uint32_t symbolHash(Text name) {
    uint64_t hash = 0;
    for (uint64_t i = 0; i < name.len; i += 8) {
        uint64_t chunk = 0;
        for (uint64_t k = 0; k < 8 && i + k < name.len; ++k)
            chunk |= uint64_t{static_cast<uint8_t>(name[i + k])} << (8 * k);
        hash = run::hashChunk(hash, chunk);
    }
    return run::hashEnd(hash, name.len);
}

IndexState buildIndex(vmm::AddressSpace aspace) {
    dropIndex();
    if (++generation == 0) {
        // Once in 2^32 builds: old generations could look current again.
        for (Slot& slot : table)
            slot = Slot{};
        for (GuardSlot& g : guard)
            g = GuardSlot{};
        generation = 1;
    }
    state = IndexState{};
    state.aspace = aspace;
    guard_refused = false;
    run::PageMemo syms;
    run::PageMemo strs;
    syms.hook = guardFrame;
    strs.hook = guardFrame;
    bool complete = true;
    for (size_t k = 0; k < MAX_OBJECTS && complete; ++k) {
        const Object& obj = run::slots()[k];
        if (obj.used && sameSpace(obj.aspace, aspace))
            complete = takeObject(k, syms, strs);
    }
    state.built = true;
    state.complete = complete;
    return state;
}

IndexState indexState() { return state; }

void dropIndex() { state = IndexState{}; }

std::optional<uint64_t> resolveIndexed(vmm::AddressSpace aspace, Text name) {
    // No symbol name the index holds is this long or holds a NUL.
    bool indexable = name.len < SYMBOL_NAME_BUF;
    for (uint64_t i = 0; indexable && i < name.len; ++i)
        indexable = name[i] != '\0';
    if (!indexable)
        return resolve(aspace, name);
    const run::Answer answer = run::lookup(aspace, run::Name{name, symbolHash(name), true});
    if (!answer.found())
        return std::nullopt;
    return answer.address;
}

namespace run {

namespace {

Answer resolved(vmm::AddressSpace aspace, Text name) {
    const std::optional<uint64_t> found = resolve(aspace, name);
    return found ? Answer{*found, Answer::From::resolve} : Answer{};
}

} // namespace

Answer lookup(vmm::AddressSpace aspace, const Name& name) {
    if (!indexInForce(aspace)) [[unlikely]]
        return resolved(aspace, name.text);
    const Slot& slot = probe(name);
    if (live(slot)) [[likely]]
        return Answer{slot.value, Answer::From::index};
    if (state.complete)
        return Answer{};
    return resolved(aspace, name.text);
}

bool indexInForce(vmm::AddressSpace aspace) {
    return state.built && !state.stale && sameSpace(state.aspace, aspace);
}

bool noteWrite(uint64_t phys) {
    if (state.built && !state.stale && guarded(phys & ~(PAGE_SIZE - 1)))
        state.stale = true;
    return true;
}

} // namespace run

} // namespace dynlink
