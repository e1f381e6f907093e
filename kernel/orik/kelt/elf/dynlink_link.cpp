// The dynamic linker's object table and eager relocation. The table and the
// symbol-name buffer are global and unlocked: they describe one spawn at a
// time, and spawns never overlap.
#include "kernel/orik/kelt/elf/dynlink.hpp"
#include "kernel/orik/kelt/elf/dynlink_index.hpp"
#include "kernel/orik/kelt/elf/dynlink_run.hpp"
#include "kernel/orik/kelt/elf/elf64.hpp"

namespace dynlink {

namespace {

Object objects[MAX_OBJECTS];

bool sameSpace(vmm::AddressSpace a, vmm::AddressSpace b) { return a.pml4_phys == b.pml4_phys; }

bool belongs(const Object& obj, vmm::AddressSpace aspace) {
    return obj.used && sameSpace(obj.aspace, aspace);
}

// The answer of the last symbol relocation, kept for the next one against
// the same symbol in the same table (linkers sort relocations by symbol, so
// they follow each other). Kept only while the pages of every symbol and
// string table are guarded: the answer then stays right while the index
// stays in force, since a write into the symbol's record or name ends it.
struct LastAnswer {
    static constexpr uint64_t NONE = ~0ull; // no symbol index is this large
    uint64_t sym_index = NONE;              // NONE: nothing kept
    uint64_t address = 0;
};

// The translations one relocation run remembers, one per stream of
// accesses, and the last answer.
struct Streams {
    PageMemo rela;
    PageMemo sym;
    PageMemo str;
    PageMemo target{.hook = run::noteWrite};
    LastAnswer last;
};

// Kept out of the kernel stack (four memos are some 2 KiB); one walk at a
// time, like the object table.
Streams streams;

// Forgets what the streams remember, for a walk of another space.
void freshStreams() { streams = Streams{}; }

// What every entry of one object's tables is applied with: the object and
// what is known of its tables before the first entry.
struct Walk {
    vmm::AddressSpace aspace;
    const Object& obj;
    // Symbol indexes below this have a record: sym_count, or 0 when the
    // object lacks a symbol or a string table.
    uint64_t sym_limit;
    // strsz - 1: name offsets from 1 up to this lie in the string table.
    uint64_t last_name_off;
    // The object's fields the loop reads, copied: writes through the
    // streams could otherwise be taken to change them.
    uint64_t base;
    uint64_t symtab;
    uint64_t strtab;
    // The index's generation: its slots are live when they carry it.
    uint32_t generation;
};

// The address symbol `sym_index` of the walk's object stands for: the
// symbol's name read as symName reads it, then findDefinition's answer for
// it (through the index when one is in force, else findPlain's).
// BadSymbolTable when there is no name, UndefinedSymbol when no object
// defines it. Every symbol relocation can take this way; indexedAddress
// below is the measured shortcut for the usual one.
[[gnu::noinline]] Result<uint64_t> symbolAddress(const Walk& walk, uint64_t sym_index) {
    LastAnswer& last = streams.last;
    if (last.sym_index == sym_index && run::indexInForce(walk.aspace))
        return last.address;
    last.sym_index = LastAnswer::NONE;
    if (sym_index >= walk.sym_limit)
        return Error::BadSymbolTable;
    uint8_t scratch[24];
    const uint8_t* sym =
        run::recordVia(streams.sym, walk.aspace, walk.obj.symtab, sym_index, scratch);
    if (sym == nullptr)
        return Error::BadSymbolTable;
    const std::optional<run::Name> name =
        run::nameVia(streams.str, walk.aspace, walk.obj, elf64::readU32(run::record(sym), 0));
    if (!name)
        return Error::BadSymbolTable;
    const run::Answer answer = run::lookup(walk.aspace, *name);
    if (!answer.found())
        return Error::UndefinedSymbol;
    // A name read across pages may run past its table's guarded pages.
    if (answer.held() && !name->copied && run::index.state.tables_guarded)
        last = LastAnswer{sym_index, answer.definition.address};
    return answer.definition.address;
}

// The measured step: symbolAddress's answer in a relocation's own loop,
// inline, for the usual case. `./vorn bench`'s
// reloc_per_symbol_insns.L4.R1000 (4 libraries of 500 functions, 1,000
// symbol relocations) is 105 instructions per relocation this way, each
// counted in docs/performance.md; with the plain search
// (SymbolSearch::plain) vorn_dynlink_bench finds a relocation there about
// a thousand times dearer.
//
// symbolAddress for the usual case, with nothing to check but what varies
// per entry: an index of the space was in force when the walk began (it
// stays so until it goes stale), the symbol and string tables lie below
// USER_MAX, the symbol table is 4-aligned (a record's name offset lies in
// one page), the string table starts past the first page (so a name's start
// is never near the name stream's "nothing remembered" page value 1), the
// first 16 bytes of the name lie in one page, the name has at
// most 15 bytes and the index in force holds it; or the entry names the
// symbol of the last answer, which holds while the index does. False, with
// nothing changed but remembered translations, for every other case.
[[gnu::always_inline]] inline bool indexedAddress(const Walk& walk, uint64_t sym_index,
                                                  uint64_t& address) {
    LastAnswer& last = streams.last;
    if (last.sym_index == sym_index) {
        // symbolAddress's test: the answer holds while the index does.
        if (!run::indexInForce(walk.aspace)) [[unlikely]]
            return false;
        address = last.address;
        return true;
    }
    if (sym_index >= walk.sym_limit) [[unlikely]]
        return false;
    const uint8_t* sym = userAtNear(streams.sym, walk.aspace, walk.symtab + 24 * sym_index);
    if (sym == nullptr) [[unlikely]]
        return false;
    const uint64_t off = elf64::readU32(run::record(sym), 0);
    if (off - 1 >= walk.last_name_off) [[unlikely]] // 0, or strsz and beyond
        return false;
    const uint64_t start = walk.strtab + off;
    // The 16 bytes from `start` lie in the name stream's last page: one
    // test for both (start is at least PAGE_SIZE + 1, so an empty memo's
    // last_page of 1 never passes it).
    const uint8_t* bytes = nullptr;
    if (start - streams.str.last_page <= PAGE_SIZE - 16) [[likely]] {
        bytes = reinterpret_cast<const uint8_t*>(streams.str.last_bias + start);
    } else {
        if (start % PAGE_SIZE > PAGE_SIZE - 16) [[unlikely]]
            return false;
        bytes = userAtNear(streams.str, walk.aspace, start);
        if (bytes == nullptr) [[unlikely]]
            return false;
    }
    // The name's words as run::Name holds them. With a NUL among them they
    // are the whole name, so they alone tell it from every other.
    // (shortHead's words, read here in its own shape: as a call its result
    // costs the loop a flag and a register.)
    const Text head = run::bytesOf(bytes, 16);
    uint64_t head0 = elf64::readU64(head, 0);
    uint64_t head1 = 0;
    if (const uint64_t zeros = run::zeroBytes(head0); zeros != 0) {
        head0 = run::beforeZero(head0, zeros);
    } else {
        head1 = elf64::readU64(head, 8);
        const uint64_t zeros1 = run::zeroBytes(head1);
        if (zeros1 == 0) [[unlikely]]
            return false;
        head1 = run::beforeZero(head1, zeros1);
    }
    if (run::index.state.stale) [[unlikely]]
        return false;
    // Not held: symbolAddress asks findPlain when it must.
    const run::Slot* slot = run::findShort(head0, head1, walk.generation);
    if (slot == nullptr) [[unlikely]]
        return false;
    address = slot->value;
    last = LastAnswer{sym_index, address};
    return true;
}

// writeUserU64 through the target stream; the stream tells the index of
// every page it writes to (run::noteWrite as its frame hook).
[[gnu::always_inline]] inline Status writeVia(vmm::AddressSpace aspace, uint64_t va,
                                              uint64_t value) {
    // USER_MAX is a multiple of 8: an aligned address below it (as any
    // page userAt finds is) has all 8 bytes below it.
    if (va % 8 != 0) [[unlikely]]
        return Error::MapFailed;
    uint8_t* dest = userAtNear(streams.target, aspace, va);
    if (dest == nullptr) [[unlikely]]
        return Error::MapFailed;
    __builtin_memcpy(dest, &value, sizeof value);
    return {};
}

// The relocation types that name a symbol, as bits.
constexpr uint32_t SYMBOL_TYPES =
    1u << R_X86_64_64 | 1u << R_X86_64_GLOB_DAT | 1u << R_X86_64_JUMP_SLOT;

// Applies the 24-byte entry at `rela`; INDEXED when indexedAddress may be
// tried first.
template <bool INDEXED>
[[gnu::always_inline]] inline Status applyEntry(const Walk& walk, const uint8_t* rela) {
    const Text entry = run::record(rela);
    const uint64_t offset = elf64::readU64(entry, 0);
    const uint64_t info = elf64::readU64(entry, 8);
    // Values wrap like the machine's own 64-bit addition.
    const uint64_t addend = elf64::readU64(entry, 16);
    const uint32_t type = static_cast<uint32_t>(info);
    uint64_t value = 0;
    // The symbol types first: they are what the loop's time goes to. A
    // RELATIVE entry pays the two tests before its own (about 4 more).
    if (type < 32 && (SYMBOL_TYPES >> type & 1) != 0) {
        uint64_t address = 0;
        if (!INDEXED || !indexedAddress(walk, info >> 32, address)) [[unlikely]] {
            const Result<uint64_t> found = symbolAddress(walk, info >> 32);
            if (!found.ok())
                return found.error();
            address = found.value();
        }
        value = address + addend;
    } else if (type == R_X86_64_RELATIVE) [[likely]] {
        value = walk.base + addend;
    } else if (type == R_X86_64_NONE) {
        return {};
    } else {
        return Error::UnsupportedRelocation;
    }
    // A target that wraps lies nowhere in the user half.
    uint64_t target = 0;
    if (__builtin_add_overflow(walk.base, offset, &target)) [[unlikely]]
        return Error::MapFailed;
    return writeVia(walk.aspace, target, value);
}

template <bool INDEXED>
Result<size_t> applyEntries(const Walk& walk, uint64_t table, uint64_t entries) {
    streams.last.sym_index = LastAnswer::NONE;
    Status failed;
    const uint64_t read = run::eachRecord(streams.rela, walk.aspace, table, entries,
                                          [&](const uint8_t* rela, uint64_t) {
                                              failed = applyEntry<INDEXED>(walk, rela);
                                              return failed.ok();
                                          });
    if (!failed.ok())
        return failed.error();
    if (read < entries)
        return Error::BadDynamic;
    return static_cast<size_t>(entries);
}

Result<size_t> applyVia(vmm::AddressSpace aspace, const Object& obj, uint64_t table, uint64_t size,
                        uint64_t entry_size) {
    if (table == 0 || size == 0)
        return size_t{0};
    if (entry_size != elf64::RELA_SIZE)
        return Error::BadDynamic;
    const uint64_t entries = size / elf64::RELA_SIZE;
    const bool has_symbols = obj.symtab != 0 && obj.strtab != 0;
    const Walk walk{aspace,
                    obj,
                    has_symbols ? obj.sym_count : 0,
                    obj.strsz - 1,
                    obj.base,
                    obj.symtab,
                    obj.strtab,
                    run::index.generation};
    const bool indexed =
        run::indexInForce(aspace) && run::index.state.tables_guarded && has_symbols &&
        obj.strsz != 0 && obj.symtab % 4 == 0 && obj.strtab >= PAGE_SIZE &&
        run::tableInUserHalf(obj.symtab, obj.sym_count) && run::stringsInUserHalf(obj);
    if (indexed)
        return applyEntries<true>(walk, table, entries);
    return applyEntries<false>(walk, table, entries);
}

Result<size_t> relocateVia(vmm::AddressSpace aspace, const Object& obj) {
    if (!obj.has_dynamic)
        return size_t{0};
    // The tables as registration read them: the image does not change.
    const Result<size_t> rela = applyVia(aspace, obj, obj.rela, obj.rela_size, obj.rela_ent);
    if (!rela.ok())
        return rela;
    // Only RELA-form entries exist on x86-64, so the procedure-linkage table
    // shares DT_RELAENT and DT_PLTREL is not consulted.
    const Result<size_t> plt = applyVia(aspace, obj, obj.jmprel, obj.jmprel_size, obj.rela_ent);
    if (!plt.ok())
        return plt;
    return rela.value() + plt.value();
}

SymbolSearch symbol_search = SymbolSearch::indexed;

} // namespace

namespace run {

char name_buf[SYMBOL_NAME_BUF];

Object* slots() { return objects; }

std::optional<Name> nameRest(PageMemo& memo, vmm::AddressSpace aspace, uint64_t start,
                             const uint8_t* bytes, uint64_t in_page, uint64_t n, uint64_t hash,
                             const uint64_t (&head_in)[2]) {
    uint64_t head[2] = {head_in[0], head_in[1]};
    uint64_t chunk = 0;
    auto take = [&](uint8_t c) {
        chunk |= uint64_t{c} << (8 * (n % 8));
        if (n < NAME_HEAD)
            head[n / 8] = chunk;
        if (n % 8 == 7) {
            hash = hashChunk(hash, chunk);
            chunk = 0;
        }
    };
    auto finish = [&](Text text, bool copied) {
        if (n % 8 != 0)
            hash = hashChunk(hash, chunk);
        return Name{text, hashEnd(hash, n), copied, {head[0], head[1]}};
    };
    for (; n < in_page; ++n) {
        if (bytes[n] == 0)
            return finish(Text(reinterpret_cast<const char*>(bytes), n), false);
        take(bytes[n]);
    }
    if (in_page == SYMBOL_NAME_BUF)
        return std::nullopt;
    __builtin_memcpy(name_buf, bytes, in_page);
    for (; n < SYMBOL_NAME_BUF; ++n) {
        const uint8_t* c = userAt(memo, aspace, start + n);
        if (c == nullptr)
            return std::nullopt;
        if (*c == 0)
            return finish(Text(name_buf, n), true);
        name_buf[n] = static_cast<char>(*c);
        take(*c);
    }
    return std::nullopt;
}

} // namespace run

void reset() {
    dropIndex();
    // Only a used slot is ever read, and registerObject clears a slot whole
    // before it uses it: marking them free is enough.
    for (Object& obj : objects)
        obj.used = false;
}

Result<Object*> registerObject(vmm::AddressSpace aspace, uint64_t base, Text image, Text name) {
    Object* slot = nullptr;
    for (Object& obj : objects) {
        if (!obj.used) {
            slot = &obj;
            break;
        }
    }
    if (slot == nullptr)
        return Error::TooManyObjects;
    // An index made before this object would not know it.
    dropIndex();
    *slot = Object{};
    slot->aspace = aspace;
    slot->base = base;
    slot->image = image;
    slot->used = true;
    // An object without readable dynamic information (a static program has
    // no dynamic segment) stays registered, inert.
    const Result<elf64::DynamicInfo> info = elf64::dynamicInfo(image, base);
    if (info.ok()) {
        slot->has_dynamic = true;
        slot->symtab = info.value().symtab;
        slot->strtab = info.value().strtab;
        slot->strsz = info.value().strsz;
        slot->sym_count = info.value().sym_count;
        slot->rela = info.value().rela;
        slot->rela_size = info.value().rela_size;
        slot->rela_ent = info.value().rela_ent;
        slot->jmprel = info.value().jmprel;
        slot->jmprel_size = info.value().jmprel_size;
    }
    slot->name_len = name.len < OBJECT_NAME_MAX ? name.len : OBJECT_NAME_MAX;
    for (size_t i = 0; i < slot->name_len; ++i)
        slot->name[i] = name[i];
    return slot;
}

size_t count(vmm::AddressSpace aspace) {
    size_t n = 0;
    for (const Object& obj : objects)
        if (belongs(obj, aspace))
            ++n;
    return n;
}

Object* findByName(vmm::AddressSpace aspace, Text name) {
    for (Object& obj : objects)
        if (belongs(obj, aspace) && obj.nameSlice() == name)
            return &obj;
    return nullptr;
}

Result<size_t> relocateAll(vmm::AddressSpace aspace) {
    // Without it, no index built earlier may answer either.
    if (symbol_search == SymbolSearch::indexed)
        buildIndex(aspace);
    else
        dropIndex();
    // Translations stay right for the whole walk: one set for every object.
    freshStreams();
    size_t total = 0;
    Result<size_t> outcome = total;
    for (const Object& obj : objects) {
        if (!belongs(obj, aspace))
            continue;
        const Result<size_t> applied = relocateVia(aspace, obj);
        if (!applied.ok()) {
            outcome = applied.error();
            break;
        }
        total += applied.value();
        outcome = total;
    }
    dropIndex();
    return outcome;
}

Result<size_t> relocate(vmm::AddressSpace aspace, const Object& obj) {
    freshStreams();
    return relocateVia(aspace, obj);
}

Result<size_t> applyTable(vmm::AddressSpace aspace, const Object& obj, uint64_t table,
                          uint64_t size, uint64_t entry_size) {
    freshStreams();
    return applyVia(aspace, obj, table, size, entry_size);
}

void useSymbolSearch(SymbolSearch search) { symbol_search = search; }

} // namespace dynlink
