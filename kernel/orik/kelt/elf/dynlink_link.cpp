// The dynamic linker's object table and eager relocation. The table and the
// symbol-name buffer are global and unlocked: they describe one spawn at a
// time, and spawns never overlap.
#include "kernel/orik/kelt/elf/dynlink.hpp"
#include "kernel/orik/kelt/elf/dynlink_run.hpp"
#include "kernel/orik/kelt/elf/elf64.hpp"

namespace dynlink {

namespace {

Object objects[MAX_OBJECTS];
char name_buf[SYMBOL_NAME_BUF];

bool sameSpace(vmm::AddressSpace a, vmm::AddressSpace b) { return a.pml4_phys == b.pml4_phys; }

bool belongs(const Object& obj, vmm::AddressSpace aspace) {
    return obj.used && sameSpace(obj.aspace, aspace);
}

// The 24-byte record at table + 24 × index in user memory; absent when the
// address wraps or the bytes cannot be read.
template <class Record, Record (*decode)(Text, uint64_t)>
std::optional<Record> readRecord(vmm::AddressSpace aspace, uint64_t table, uint64_t index) {
    static_assert(elf64::SYM_SIZE == 24 && elf64::RELA_SIZE == 24);
    uint64_t offset = 0;
    uint64_t va = 0;
    if (__builtin_mul_overflow(index, uint64_t{24}, &offset) ||
        __builtin_add_overflow(table, offset, &va))
        return std::nullopt;
    char bytes[24];
    if (!readUser(aspace, va, bytes, sizeof bytes))
        return std::nullopt;
    return decode(Text(bytes, sizeof bytes), 0);
}

std::optional<elf64::Sym> readSym(vmm::AddressSpace aspace, uint64_t table, uint64_t index) {
    return readRecord<elf64::Sym, &elf64::readSym>(aspace, table, index);
}

// One user byte at base + off; absent when the address wraps or is unmapped.
std::optional<char> userByte(vmm::AddressSpace aspace, uint64_t base, uint64_t off) {
    uint64_t va = 0;
    char c = 0;
    if (__builtin_add_overflow(base, off, &va) || !readUser(aspace, va, &c, 1))
        return std::nullopt;
    return c;
}

// The answer of the last symbol relocation, kept for the next one against
// the same symbol of the same object (linkers sort relocations by symbol, so
// they follow each other). It stays right while the index that held the
// name stays in force and neither the page of the symbol record nor that of
// its name (each read within one page) has been written since.
struct LastAnswer {
    const Object* obj = nullptr; // null: nothing kept
    uint64_t sym_index = 0;
    uint64_t address = 0;
    const uint8_t* sym_page = nullptr; // the frames, through the direct map
    const uint8_t* name_page = nullptr;
};

// The translations one relocation run remembers, one per stream of
// accesses, and the last answer.
struct Streams {
    run::PageMemo rela;
    run::PageMemo sym;
    run::PageMemo str;
    run::PageMemo target{{}, run::noteWrite};
    LastAnswer last;
};

// Kept out of the kernel stack (four memos are some 2 KiB); one walk at a
// time, like the object table.
Streams streams_store;

// The streams with nothing remembered, for a walk of `aspace`.
Streams& freshStreams() {
    streams_store = Streams{};
    return streams_store;
}

const uint8_t* pageOf(const uint8_t* p) { return p - reinterpret_cast<uintptr_t>(p) % PAGE_SIZE; }

// Whether the symbol table of an object lies wholly in the user half.
enum class SymtabPlace { user_half, unchecked };

// The address symbol `sym_index` of `obj` stands for, as resolve finds it
// by the symbol's name: BadSymbolTable when symName finds no name,
// UndefinedSymbol when no object defines it.
Result<uint64_t> symbolAddress(Streams& streams, vmm::AddressSpace aspace, const Object& obj,
                               SymtabPlace place, uint64_t sym_index) {
    LastAnswer& last = streams.last;
    if (last.obj == &obj && last.sym_index == sym_index && run::indexInForce(aspace))
        return last.address;
    last.obj = nullptr;
    if (obj.symtab == 0 || obj.strtab == 0 || sym_index >= obj.sym_count)
        return Error::BadSymbolTable;
    uint8_t scratch[24];
    const uint8_t* sym =
        place == SymtabPlace::user_half
            ? run::recordAt(streams.sym, aspace, obj.symtab + 24 * sym_index, scratch)
            : run::recordVia(streams.sym, aspace, obj.symtab, sym_index, scratch);
    if (sym == nullptr)
        return Error::BadSymbolTable;
    const std::optional<run::Name> name = run::nameVia(streams.str, aspace, obj, run::le32(sym));
    if (!name)
        return Error::BadSymbolTable;
    const run::Answer answer = run::lookup(aspace, *name);
    if (!answer.found())
        return Error::UndefinedSymbol;
    if (answer.held() && sym != scratch && !name->copied) {
        last = LastAnswer{&obj, sym_index, answer.address, pageOf(sym),
                          pageOf(reinterpret_cast<const uint8_t*>(name->text.ptr))};
    }
    return answer.address;
}

// writeUserU64 through the target stream; the stream tells the index of
// every page it writes to (run::noteWrite as its frame hook), and a write
// into the pages of the last answer drops it.
Status writeVia(Streams& streams, vmm::AddressSpace aspace, uint64_t va, uint64_t value) {
    uint64_t end = 0;
    if (va % 8 != 0 || __builtin_add_overflow(va, uint64_t{8}, &end) || end > uaccess::USER_MAX)
        return Error::MapFailed;
    uint8_t* dest = run::userAt(streams.target, aspace, va);
    if (dest == nullptr)
        return Error::MapFailed;
    const uint8_t* page = pageOf(dest);
    if (page == streams.last.sym_page || page == streams.last.name_page) [[unlikely]]
        streams.last.obj = nullptr;
    __builtin_memcpy(dest, &value, sizeof value);
    return {};
}

Result<size_t> applyVia(Streams& streams, vmm::AddressSpace aspace, const Object& obj,
                        uint64_t table, uint64_t size, uint64_t entry_size) {
    if (table == 0 || size == 0)
        return size_t{0};
    if (entry_size != elf64::RELA_SIZE)
        return Error::BadDynamic;
    const uint64_t entries = size / elf64::RELA_SIZE;
    // A table wholly below USER_MAX needs no address checks per entry.
    uint64_t table_end = 0;
    const bool in_user_half =
        !__builtin_add_overflow(table, entries * elf64::RELA_SIZE, &table_end) &&
        table_end <= uaccess::USER_MAX;
    const SymtabPlace symtab_place = run::tableInUserHalf(obj.symtab, obj.sym_count)
                                         ? SymtabPlace::user_half
                                         : SymtabPlace::unchecked;
    for (uint64_t i = 0; i < entries; ++i) {
        uint8_t scratch[24];
        const uint8_t* rela = in_user_half
                                  ? run::recordAt(streams.rela, aspace, table + 24 * i, scratch)
                                  : run::recordVia(streams.rela, aspace, table, i, scratch);
        if (rela == nullptr)
            return Error::BadDynamic;
        const uint64_t offset = run::le64(rela);
        const uint64_t info = run::le64(rela + 8);
        const uint32_t type = static_cast<uint32_t>(info);
        const uint64_t sym_index = info >> 32;
        // Values wrap like the machine's own 64-bit addition.
        const uint64_t addend = run::le64(rela + 16);
        uint64_t value = 0;
        switch (type) {
        case R_X86_64_NONE:
            continue;
        case R_X86_64_RELATIVE:
            value = obj.base + addend;
            break;
        case R_X86_64_64:
        case R_X86_64_GLOB_DAT:
        case R_X86_64_JUMP_SLOT: {
            const Result<uint64_t> address =
                symbolAddress(streams, aspace, obj, symtab_place, sym_index);
            if (!address.ok())
                return address.error();
            value = address.value() + addend;
            break;
        }
        default:
            return Error::UnsupportedRelocation;
        }
        // A target that wraps lies nowhere in the user half.
        uint64_t target = 0;
        if (__builtin_add_overflow(obj.base, offset, &target))
            return Error::MapFailed;
        const Status written = writeVia(streams, aspace, target, value);
        if (!written.ok())
            return written.error();
    }
    return static_cast<size_t>(entries);
}

Result<size_t> relocateVia(Streams& streams, vmm::AddressSpace aspace, const Object& obj) {
    if (!obj.has_dynamic)
        return size_t{0};
    // Read again rather than kept: the table holds only what lookup needs.
    const Result<elf64::DynamicInfo> info = elf64::dynamicInfo(obj.image, obj.base);
    if (!info.ok())
        return info.error();
    const elf64::DynamicInfo& dyn = info.value();
    const Result<size_t> rela =
        applyVia(streams, aspace, obj, dyn.rela, dyn.rela_size, dyn.rela_ent);
    if (!rela.ok())
        return rela;
    // Only RELA-form entries exist on x86-64, so the procedure-linkage table
    // shares DT_RELAENT and DT_PLTREL is not consulted.
    const Result<size_t> plt =
        applyVia(streams, aspace, obj, dyn.jmprel, dyn.jmprel_size, dyn.rela_ent);
    if (!plt.ok())
        return plt;
    return rela.value() + plt.value();
}

bool index_wanted = true;

} // namespace

namespace run {

Object* slots() { return objects; }

uint8_t* userAtNewPage(PageMemo& memo, vmm::AddressSpace aspace, uint64_t va) {
    const std::optional<uint64_t> phys = userPhys(aspace, va);
    if (!phys || (memo.hook != nullptr && !memo.hook(*phys)))
        return nullptr;
    PageMemo::Way& way = memo.ways[(va / PAGE_SIZE) % MEMO_WAYS];
    way.page = va & ~(PAGE_SIZE - 1);
    way.bytes = hhdm::at<uint8_t>(*phys);
    return way.bytes + va % PAGE_SIZE;
}

bool readVia(PageMemo& memo, vmm::AddressSpace aspace, uint64_t va, void* dest, uint64_t len) {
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

std::optional<Name> nameRest(PageMemo& memo, vmm::AddressSpace aspace, uint64_t start,
                             const uint8_t* bytes, uint64_t in_page, uint64_t n, uint64_t hash) {
    uint64_t chunk = 0;
    auto take = [&](uint8_t c) {
        chunk |= uint64_t{c} << (8 * (n % 8));
        if (n % 8 == 7) {
            hash = hashChunk(hash, chunk);
            chunk = 0;
        }
    };
    auto finish = [&](Text text, bool copied) {
        if (n % 8 != 0)
            hash = hashChunk(hash, chunk);
        return Name{text, hashEnd(hash, n), copied};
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
    for (Object& obj : objects)
        obj = Object{};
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
    if (index_wanted)
        buildIndex(aspace);
    else
        dropIndex();
    // Translations stay right for the whole walk: one set for every object.
    Streams& streams = freshStreams();
    size_t total = 0;
    Result<size_t> outcome = total;
    for (const Object& obj : objects) {
        if (!belongs(obj, aspace))
            continue;
        const Result<size_t> applied = relocateVia(streams, aspace, obj);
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
    Streams& streams = freshStreams();
    return relocateVia(streams, aspace, obj);
}

Result<size_t> applyTable(vmm::AddressSpace aspace, const Object& obj, uint64_t table,
                          uint64_t size, uint64_t entry_size) {
    Streams& streams = freshStreams();
    return applyVia(streams, aspace, obj, table, size, entry_size);
}

void useSymbolIndex(bool on) { index_wanted = on; }

std::optional<uint64_t> resolve(vmm::AddressSpace aspace, Text name) {
    for (const Object& obj : objects) {
        if (!belongs(obj, aspace))
            continue;
        if (const std::optional<uint64_t> found = lookupInObject(aspace, obj, name))
            return found;
    }
    return std::nullopt;
}

std::optional<uint64_t> lookupInObject(vmm::AddressSpace aspace, const Object& obj, Text name) {
    if (obj.symtab == 0 || obj.strtab == 0 || obj.sym_count == 0)
        return std::nullopt;
    for (size_t i = 0; i < obj.sym_count; ++i) {
        const std::optional<elf64::Sym> sym = readSym(aspace, obj.symtab, i);
        if (!sym)
            return std::nullopt;
        if (sym->shndx == elf64::SHN_UNDEF || sym->name_off == 0)
            continue;
        if (symbolNameEquals(aspace, obj, sym->name_off, name))
            return obj.base + sym->value;
    }
    return std::nullopt;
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
            return Text(name_buf, n);
        name_buf[n] = *c;
    }
    return std::nullopt;
}

} // namespace dynlink
