// Symbol lookup (dynlink.hpp): first the plain search, which defines every
// answer, then the symbol index that gives the same answers faster, an
// open-addressing table of names in kernel memory rebuilt for each
// relocation walk, with the guard that makes it step aside once a
// relocation writes into a page it was read from (or into any symbol or
// string table). Global and unlocked like the object table.
#include "kernel/orik/kelt/elf/dynlink_index.hpp"
#include "kernel/orik/kelt/elf/dynlink.hpp"
#include "kernel/orik/kelt/elf/dynlink_run.hpp"
#include "kernel/orik/kelt/elf/elf64.hpp"

namespace dynlink {

// The plain search. Every read goes through readUser, a byte at a time for
// names: slow, and plainly the rule.

namespace {

bool sameSpace(vmm::AddressSpace a, vmm::AddressSpace b) { return a.pml4_phys == b.pml4_phys; }

// Symbol `index` of the table at user address `table`; absent when the
// address wraps or the bytes cannot be read.
std::optional<elf64::Sym> readSym(vmm::AddressSpace aspace, uint64_t table, uint64_t index) {
    uint64_t offset = 0;
    uint64_t va = 0;
    if (__builtin_mul_overflow(index, elf64::SYM_SIZE, &offset) ||
        __builtin_add_overflow(table, offset, &va))
        return std::nullopt;
    uint8_t bytes[elf64::SYM_SIZE];
    if (!readUser(aspace, va, bytes, sizeof bytes))
        return std::nullopt;
    return elf::symFrom(bytes);
}

// One user byte at base + off; absent when the address wraps or is unmapped.
std::optional<char> userByte(vmm::AddressSpace aspace, uint64_t base, uint64_t off) {
    uint64_t va = 0;
    char c = 0;
    if (__builtin_add_overflow(base, off, &va) || !readUser(aspace, va, &c, 1))
        return std::nullopt;
    return c;
}

// A symbol found in one object: its index and its value.
struct Found {
    uint64_t symbol;
    uint64_t value;
};

// The first defined symbol of `obj` named `name`, in table order; the scan
// gives up at the first record it cannot read.
std::optional<Found> firstDefinition(vmm::AddressSpace aspace, const Object& obj, Text name) {
    if (obj.symtab == 0 || obj.strtab == 0 || obj.sym_count == 0)
        return std::nullopt;
    for (size_t i = 0; i < obj.sym_count; ++i) {
        const std::optional<elf64::Sym> sym = readSym(aspace, obj.symtab, i);
        if (!sym)
            return std::nullopt;
        if (sym->shndx == elf64::SHN_UNDEF || sym->name_off == 0)
            continue;
        if (symbolNameEquals(aspace, obj, sym->name_off, name))
            return Found{i, sym->value};
    }
    return std::nullopt;
}

} // namespace

std::optional<Definition> findPlain(vmm::AddressSpace aspace, Text name) {
    for (size_t k = 0; k < MAX_OBJECTS; ++k) {
        const Object& obj = run::slots()[k];
        if (!obj.used || !sameSpace(obj.aspace, aspace))
            continue;
        if (const std::optional<Found> found = firstDefinition(aspace, obj, name))
            return Definition{k, found->symbol, obj.base + found->value};
    }
    return std::nullopt;
}

std::optional<uint64_t> resolve(vmm::AddressSpace aspace, Text name) {
    const std::optional<Definition> found = findPlain(aspace, name);
    if (!found)
        return std::nullopt;
    return found->address;
}

std::optional<uint64_t> lookupInObject(vmm::AddressSpace aspace, const Object& obj, Text name) {
    const std::optional<Found> found = firstDefinition(aspace, obj, name);
    if (!found)
        return std::nullopt;
    return obj.base + found->value;
}

bool symbolNameEquals(vmm::AddressSpace aspace, const Object& obj, uint64_t off, Text name) {
    if (off >= obj.strsz)
        return false;
    uint64_t start = 0;
    if (__builtin_add_overflow(obj.strtab, off, &start))
        return false;
    for (uint64_t k = 0; k < name.len; ++k) {
        const std::optional<char> c = userByte(aspace, start, k);
        if (!c || *c != name[k])
            return false;
    }
    const std::optional<char> end = userByte(aspace, start, name.len);
    return end && *end == '\0';
}

std::optional<Text> symName(vmm::AddressSpace aspace, const Object& obj, uint64_t sym_index) {
    if (obj.symtab == 0 || obj.strtab == 0 || sym_index >= obj.sym_count)
        return std::nullopt;
    const std::optional<elf64::Sym> sym = readSym(aspace, obj.symtab, sym_index);
    uint64_t start = 0;
    if (!sym || sym->name_off == 0 || sym->name_off >= obj.strsz ||
        __builtin_add_overflow(obj.strtab, uint64_t{sym->name_off}, &start))
        return std::nullopt;
    for (size_t n = 0; n < SYMBOL_NAME_BUF; ++n) {
        const std::optional<char> c = userByte(aspace, start, n);
        if (!c)
            return std::nullopt;
        if (*c == '\0')
            return Text(run::name_buf, n);
        run::name_buf[n] = *c;
    }
    return std::nullopt;
}

// The symbol index: the same answers, measured faster (dynlink.hpp).

namespace {

static_assert((INDEX_SLOTS & (INDEX_SLOTS - 1)) == 0 && INDEX_MAX_NAMES < INDEX_SLOTS);
constexpr size_t GUARD_SLOTS = 2 * INDEX_MAX_FRAMES;
static_assert((GUARD_SLOTS & (GUARD_SLOTS - 1)) == 0);

struct GuardSlot {
    uint64_t frame;
    uint32_t generation;
};

GuardSlot guard[GUARD_SLOTS];
// The index's own fields, by their short names.
run::Slot (&table)[INDEX_SLOTS] = run::index.table;
uint32_t& generation = run::index.generation;
IndexState& state = run::index.state;
// The guard was full when a read needed one more page.
bool guard_refused = false;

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

// Takes a definition unless its name is already held (the first one
// stays); false when the table is full. `where` is whereOf the definition.
bool take(const run::Name& name, uint32_t where, uint32_t name_off, uint64_t value) {
    const size_t i = run::probe(name);
    if (run::live(table[i]))
        return true;
    if (state.names == INDEX_MAX_NAMES)
        return false;
    table[i] = run::Slot{{name.head[0], name.head[1]}, value, where, generation};
    run::index.names[i] = run::SlotName{name.copied ? nullptr : name.text.ptr, name_off,
                                        static_cast<uint16_t>(name.text.len)};
    ++state.names;
    return true;
}

// Whether a scan must count its inserts against INDEX_MAX_NAMES: not when
// the table has room for every symbol the scan may take.
enum class Room : uint8_t { ample, counted };

// take for a name of at most 15 bytes given by its head words (the rest
// of it zero): such a name is held exactly where a slot has the same head
// words, and no longer name has a NUL among its head words. The same slot
// and the same answer as take. The slot's SlotName is left as it is: only a
// name of NAME_HEAD bytes or more is compared beyond the head words, and its
// head words never equal a short name's.
// `current` is the generation.
template <Room ROOM>
[[gnu::always_inline]] inline bool takeShort(uint64_t head0, uint64_t head1, uint64_t value,
                                             uint32_t where, uint32_t current) {
    // The slots from the hash's on, wrapping at the table's end.
    run::Slot* slot = table + run::slotOf(run::shortHash(head0, head1));
    for (; slot->generation == current;) {
        if (slot->head[0] == head0 && slot->head[1] == head1)
            return true;
        if (++slot == table + INDEX_SLOTS)
            slot = table;
    }
    if (ROOM == Room::counted && state.names == INDEX_MAX_NAMES)
        return false;
    *slot = run::Slot{{head0, head1}, value, where, current};
    ++state.names;
    return true;
}

// takeObject's scan of the first `symbols` symbols of object `k`.
template <Room ROOM>
bool takeSymbols(size_t k, uint64_t symbols, PageMemo& syms, PageMemo& strs) {
    const Object& obj = run::slots()[k];
    // With the whole string table below USER_MAX, a name offset below strsz
    // starts there too: what nameVia checks of the start before reading.
    const bool strtab_in_user_half = obj.strsz != 0 && run::stringsInUserHalf(obj);
    // Name offsets from 1 up to this take the short way: those below strsz,
    // or none.
    const uint64_t short_offsets = strtab_in_user_half ? obj.strsz - 1 : 0;
    // Read once: the slots' stores could otherwise be taken to change them.
    const uint64_t base = obj.base;
    const uint64_t strtab = obj.strtab;
    const uint32_t current = generation;
    bool table_full = false;
    // The scan stops at the first unreadable record, as findPlain's.
    run::eachRecord(
        syms, state.aspace, obj.symtab, symbols,
        [&](const uint8_t* sym, uint64_t where) {
            const Text record = run::record(sym);
            // The program's undefined symbols, the most of its table, are
            // passed over on their section number alone.
            if (elf64::readU16(record, 6) == elf64::SHN_UNDEF)
                return true;
            // Name offset 0 (no name) fails the short way's test and is then
            // refused by nameVia without a read.
            const uint32_t name_off = elf64::readU32(record, 0);
            const uint64_t value = base + elf64::readU64(record, 8);
            // Mostly a short name whose first 16 bytes lie in one page: nameVia's
            // name, read as two words, unless the words hold no NUL.
            const uint64_t start = strtab + name_off;
            if (uint64_t{name_off} - 1 < short_offsets && start % PAGE_SIZE <= PAGE_SIZE - 16)
                [[likely]] {
                const uint8_t* bytes = userAt(strs, state.aspace, start);
                // Unreadable: nameVia's absent name.
                if (bytes == nullptr) [[unlikely]]
                    return !guard_refused;
                uint64_t head0 = 0;
                uint64_t head1 = 0;
                if (run::shortHead(bytes, head0, head1)) [[likely]] {
                    if (takeShort<ROOM>(head0, head1, value, static_cast<uint32_t>(where), current))
                        [[likely]]
                        return true;
                    table_full = true;
                    return false;
                }
            }
            // A name that cannot be read, or is too long for any relocation to
            // ask for, matches no name the index is asked about.
            const std::optional<run::Name> name = run::nameVia(strs, state.aspace, obj, name_off);
            if (!name)
                return !guard_refused;
            table_full = !take(*name, static_cast<uint32_t>(where), name_off, value);
            return !table_full;
        },
        // The offsets come with the object's slot: whereOf.
        run::whereOf(k, 0));
    return !guard_refused && !table_full;
}

// Takes the defined symbols of object `k` in table order, stopping where
// findPlain's scan of it gives up; false when the index must stop growing.
bool takeObject(size_t k, PageMemo& syms, PageMemo& strs) {
    const Object& obj = run::slots()[k];
    if (obj.symtab == 0 || obj.strtab == 0 || obj.sym_count == 0)
        return true;
    // A longer table is not indexed beyond what `where` can name (the guard
    // runs out long before).
    const bool whole = obj.sym_count <= run::INDEX_MAX_SYMBOLS;
    const uint64_t symbols = whole ? obj.sym_count : run::INDEX_MAX_SYMBOLS;
    // Mostly the table has room for all of them: the scan's inserts then
    // skip the test of the limit (2 instructions of the build's 74 or so
    // per symbol, index_per_symbol_insns.L4).
    const bool taken = INDEX_MAX_NAMES - state.names >= symbols
                           ? takeSymbols<Room::ample>(k, symbols, syms, strs)
                           : takeSymbols<Room::counted>(k, symbols, syms, strs);
    return taken && whole;
}

// Every mapped page of [va, va + len) is guarded (through `memo`, whose
// hook is guardFrame); false, before any, when there are more pages than the
// guard has room left for.
bool guardRange(PageMemo& memo, uint64_t va, uint64_t len) {
    if (len == 0)
        return true;
    const uint64_t first = va / PAGE_SIZE;
    const uint64_t last = (va + len - 1) / PAGE_SIZE;
    if (last - first >= INDEX_MAX_FRAMES - state.frames)
        return false;
    // An unmapped page holds nothing a relocation could read.
    for (uint64_t page = first; page <= last; ++page)
        userAt(memo, state.aspace, page * PAGE_SIZE);
    return true;
}

// Guards the pages of the symbol and string tables of every object of the
// index's space; false when some table does not lie below USER_MAX or the
// guard has no room for them all.
bool guardTables(PageMemo& memo) {
    for (size_t k = 0; k < MAX_OBJECTS; ++k) {
        const Object& obj = run::slots()[k];
        if (!obj.used || !sameSpace(obj.aspace, state.aspace) || obj.symtab == 0 || obj.strtab == 0)
            continue;
        if (!run::tableInUserHalf(obj.symtab, obj.sym_count) || !run::stringsInUserHalf(obj))
            return false;
        if (!guardRange(memo, obj.symtab, 24 * obj.sym_count) ||
            !guardRange(memo, obj.strtab, obj.strsz))
            return false;
    }
    return true;
}

} // namespace

namespace {

// The name as nameVia would give it, from kernel memory.
run::Name keyOf(Text name) {
    uint64_t hash = 0;
    uint64_t head[2] = {0, 0};
    for (uint64_t i = 0; i < name.len; i += 8) {
        uint64_t chunk = 0;
        for (uint64_t k = 0; k < 8 && i + k < name.len; ++k)
            chunk |= uint64_t{static_cast<uint8_t>(name[i + k])} << (8 * k);
        if (i < run::NAME_HEAD)
            head[i / 8] = chunk;
        hash = run::hashChunk(hash, chunk);
    }
    return run::Name{name, run::hashEnd(hash, name.len), true, {head[0], head[1]}};
}

} // namespace

uint32_t symbolHash(Text name) { return keyOf(name).hash; }

IndexState buildIndex(vmm::AddressSpace aspace) {
    dropIndex();
    if (++generation == 0) {
        // Once in 2^32 builds: old generations could look current again.
        for (run::Slot& slot : table)
            slot = run::Slot{};
        for (GuardSlot& g : guard)
            g = GuardSlot{};
        generation = 1;
    }
    state = IndexState{};
    state.aspace = aspace;
    guard_refused = false;
    PageMemo syms;
    PageMemo strs;
    syms.hook = guardFrame;
    strs.hook = guardFrame;
    bool complete = true;
    for (size_t k = 0; k < MAX_OBJECTS && complete; ++k) {
        const Object& obj = run::slots()[k];
        if (obj.used && sameSpace(obj.aspace, aspace))
            complete = takeObject(k, syms, strs);
    }
    state.tables_guarded = !guard_refused && guardTables(strs);
    state.built = true;
    state.complete = complete;
    return state;
}

IndexState indexState() { return state; }

void dropIndex() { state = IndexState{}; }

std::optional<Definition> findDefinition(vmm::AddressSpace aspace, Text name) {
    // No symbol name the index holds is this long or holds a NUL.
    bool indexable = name.len < SYMBOL_NAME_BUF;
    for (uint64_t i = 0; indexable && i < name.len; ++i)
        indexable = name[i] != '\0';
    if (!indexable)
        return findPlain(aspace, name);
    const run::Answer answer = run::lookup(aspace, keyOf(name));
    if (!answer.found())
        return std::nullopt;
    return answer.definition;
}

std::optional<uint64_t> resolveIndexed(vmm::AddressSpace aspace, Text name) {
    const std::optional<Definition> found = findDefinition(aspace, name);
    if (!found)
        return std::nullopt;
    return found->address;
}

namespace run {

namespace {

Answer plain(vmm::AddressSpace aspace, Text name) {
    const std::optional<Definition> found = findPlain(aspace, name);
    return found ? Answer{*found, Answer::From::plain} : Answer{};
}

} // namespace

Index index;

bool splitNameIs(size_t i, Text text) {
    const SlotName& full = index.names[i];
    return symbolNameEquals(index.state.aspace, slots()[index.table[i].definition().object],
                            full.name_off, text);
}

Answer lookupElsewhere(vmm::AddressSpace aspace, const Name& name) {
    if (indexInForce(aspace) && state.complete)
        return Answer{};
    return plain(aspace, name.text);
}

bool noteWrite(uint64_t phys) {
    if (state.built && !state.stale && guarded(phys & ~(PAGE_SIZE - 1)))
        state.stale = true;
    return true;
}

} // namespace run

} // namespace dynlink
