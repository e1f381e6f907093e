// The in-kernel dynamic linker. A program and its shared libraries are
// placed into a fresh address space by the program loader, registered here
// one by one, and then relocated eagerly: every relocation, procedure-linkage
// slots included, is resolved before the program runs, and one that cannot
// be refuses the whole program. There is no user-space loader.
//
// The space being built is never loaded into CR3, so the linker reaches its
// memory by walking that space's own page tables and touching the frames
// through the direct map (userPhys, readUser, writeUser, writeUserU64
// below: the one way to a space being built, which the program loader uses
// to fill the pages too). Relocation tables, symbols and names are read from
// those user pages, never from the file.
#pragma once

#include <optional>
#include <stddef.h>
#include <stdint.h>

#include "kernel/orik/kelt/mm/vmm.hpp"
#include "lib/error.hpp"
#include "lib/page.hpp"
#include "lib/text.hpp"

namespace dynlink {

// Most objects (the program and its libraries) one process may have.
constexpr size_t MAX_OBJECTS = 24;
// Bytes of an object's name kept: a longer name is stored cut to this length.
constexpr size_t OBJECT_NAME_MAX = 31;
// Size of the buffer a symbol name is read into; the name has at most one
// byte less, before its NUL.
constexpr size_t SYMBOL_NAME_BUF = 256;
// Size in bytes of the buffer in which the program loader composes a library's
// path (a buffer size, not a longest name: the name is the fixed one).
constexpr size_t NAME_MAX_PATH = 96;

// Relocation types applied (x86-64 psABI numbers); every other is refused.
constexpr uint32_t R_X86_64_NONE = 0;
constexpr uint32_t R_X86_64_64 = 1;
constexpr uint32_t R_X86_64_GLOB_DAT = 6;
constexpr uint32_t R_X86_64_JUMP_SLOT = 7;
constexpr uint32_t R_X86_64_RELATIVE = 8;

// One registered ELF object. Symbol values and relocation offsets are
// relative to `base`; the table addresses are user addresses of the loaded
// object, 0 when it has no such table.
struct Object {
    vmm::AddressSpace aspace{};
    uint64_t base = 0; // 0 for an ET_EXEC, the placement base for an ET_DYN
    size_t name_len = 0;
    uint64_t symtab = 0;
    uint64_t strtab = 0;
    uint64_t strsz = 0;
    size_t sym_count = 0;
    // The RELA table and the procedure-linkage table, as the dynamic
    // information gives them (0 when absent; entry size 24 when not given).
    uint64_t rela = 0;
    uint64_t rela_size = 0;
    uint64_t rela_ent = 0;
    uint64_t jmprel = 0;
    uint64_t jmprel_size = 0;
    Text image; // the ELF file in the ramdisk
    char name[OBJECT_NAME_MAX + 1] = {};
    bool has_dynamic = false; // dynamic information read at registration
    bool used = false;

    Text nameSlice() const { return Text(name, name_len); }
};

// User memory of a space being built (no task runs in it yet, and it is
// never loaded into CR3): its own page tables walked by hand, its frames
// touched through the direct map. Page protections are not consulted: code
// pages and read-only data are filled this way before the program runs.

// The physical address of the 4 KiB page that holds `va` in `aspace`
// (callers add va mod 4096), following 2 MiB pages. Absent when a level on
// the way is not present, or when `va` is not in the user half: the upper
// half is the kernel's own, shared by every address space, and never a
// program's to be written.
std::optional<uint64_t> userPhys(vmm::AddressSpace aspace, uint64_t va);

// Copies `len` bytes between `aspace` at `va` and a kernel buffer, in pieces
// that never cross a 4 KiB page. False as soon as a page is unmapped, or
// when [va, va + len) leaves the user half; pieces before an unmapped page
// may already be copied.
bool readUser(vmm::AddressSpace aspace, uint64_t va, void* dest, uint64_t len);
bool writeUser(vmm::AddressSpace aspace, uint64_t va, const void* src, uint64_t len);

// One little-endian 8-byte value at `va`, which must be a multiple of 8;
// MapFailed when it is not, or when the page is not mapped.
Status writeUserU64(vmm::AddressSpace aspace, uint64_t va, uint64_t value);

// Remembered translations of a space being built, for a reader that comes
// back to the same pages many times (relocation, the symbol index): the
// pages last translated, each in the way its page number selects. Only
// translations are remembered, never bytes, so every access sees the memory
// as it is at that moment; the space's tables must not change while a memo
// is in use.

// Called with the frame of every page a memo translates anew; false refuses
// the page (the access then fails as if the page were unmapped).
using FrameHook = bool (*)(uint64_t phys);

// Pages one memo remembers, a power of two. Linkers sort relocations by
// symbol, so the targets of one symbol's references may lie many pages
// apart and follow each other: a single remembered page would be walked
// again on nearly every write.
constexpr size_t MEMO_WAYS = 32;

struct PageMemo {
    struct Way {
        uint64_t page = 1;        // never a page address: nothing remembered yet
        uint8_t* bytes = nullptr; // the frame through the direct map
    };
    // The page of the last access through userAtNear, tested first there:
    // a stream that reads on through one page finds it in a compare,
    // without choosing a way. `last_bias` + va is the byte of va there (the
    // frame's direct-map address less the page's address, wrapping).
    uint64_t last_page = 1;
    uintptr_t last_bias = 0;
    Way ways[MEMO_WAYS];
    FrameHook hook = nullptr;
};

// userAt for a page the memo does not hold: the walk, the hook.
uint8_t* userAtNewPage(PageMemo& memo, vmm::AddressSpace aspace, uint64_t va);

// The byte at user address `va` of `aspace` through the direct map; null
// where userPhys finds no page (or the hook refuses it).
[[gnu::always_inline]] inline uint8_t* userAt(PageMemo& memo, vmm::AddressSpace aspace,
                                              uint64_t va) {
    const PageMemo::Way& way = memo.ways[(va / PAGE_SIZE) % MEMO_WAYS];
    if ((va & ~(PAGE_SIZE - 1)) == way.page) [[likely]] {
        uint8_t* bytes = way.bytes + va % PAGE_SIZE;
        // A remembered page always has its frame: callers' checks for null
        // then cost nothing on this path.
        __builtin_assume(bytes != nullptr);
        return bytes;
    }
    return userAtNewPage(memo, aspace, va);
}

// userAt for a stream that mostly reads on in the page of its last access
// through userAtNear: that page is tested first, in a compare.
[[gnu::always_inline]] inline uint8_t* userAtNear(PageMemo& memo, vmm::AddressSpace aspace,
                                                  uint64_t va) {
    const uint64_t page = va & ~(PAGE_SIZE - 1);
    if (page == memo.last_page) [[likely]] {
        uint8_t* bytes = reinterpret_cast<uint8_t*>(memo.last_bias + va);
        __builtin_assume(bytes != nullptr);
        return bytes;
    }
    uint8_t* bytes = userAt(memo, aspace, va);
    if (bytes != nullptr) {
        memo.last_page = page;
        memo.last_bias = reinterpret_cast<uintptr_t>(bytes) - va;
    }
    return bytes;
}

// readUser through `memo`: the same bytes and the same failures.
bool readUserVia(PageMemo& memo, vmm::AddressSpace aspace, uint64_t va, void* dest, uint64_t len);

// Empties every slot. Called at the start of every spawn, so the table only
// describes the process being built.
void reset();

// Takes the first free slot for an object loaded into `aspace` at `base`.
// An image whose dynamic information cannot be read (a static program, a
// shared object without section headers) is registered all the same, but is
// neither relocated nor searched for symbols. The name is kept cut to
// OBJECT_NAME_MAX bytes, so a longer one is never found again.
// TooManyObjects when all MAX_OBJECTS slots are used.
// ("register" is a reserved word in C++, hence the longer name.)
Result<Object*> registerObject(vmm::AddressSpace aspace, uint64_t base, Text image, Text name);

// Used slots that belong to `aspace`.
size_t count(vmm::AddressSpace aspace);

// The first used slot of `aspace`, in index order, whose name is exactly
// `name`; null when there is none.
Object* findByName(vmm::AddressSpace aspace, Text name);

// Relocates every object of `aspace` in registration order (the program,
// then its libraries in load order) and returns the number of relocation
// entries processed. The first failure ends the walk and is returned; values
// written before it stay (the caller abandons the address space). Symbols
// are found by findDefinition (below), through the symbol index built for
// the walk unless useSymbolSearch asks for the plain search.
Result<size_t> relocateAll(vmm::AddressSpace aspace);

// One object's RELA table, then its procedure-linkage table with the same
// entry size; 0 for an object without dynamic information. The errors of
// applyTable pass on.
Result<size_t> relocate(vmm::AddressSpace aspace, const Object& obj);

// Applies the `size / 24` entries of the table at user address `table` (a
// remainder is ignored) and returns that count, NONE entries included; 0 when
// `table` or `size` is 0. BadDynamic: entry size other than 24, or an entry
// that cannot be read. BadSymbolTable: a symbol reference without a readable
// name. UndefinedSymbol: no object defines it. UnsupportedRelocation: a type
// outside the five above. MapFailed: a target unmapped or not 8-aligned.
Result<size_t> applyTable(vmm::AddressSpace aspace, const Object& obj, uint64_t table,
                          uint64_t size, uint64_t entry_size);

// Symbol lookup. Relocation asks one question of every symbol reference:
// which definition does this name stand for. The answer is defined by the
// plain search below (findPlain, and resolve, which gives its address); the
// symbol index after it is a measured optimisation that must give the same
// answer for every name, selected with useSymbolSearch.

// Where a name is defined: the defining object's slot in the object table,
// the symbol's index in that object's table, and base + the symbol's value.
struct Definition {
    size_t object = 0;
    uint64_t symbol = 0;
    uint64_t address = 0;
    bool operator==(const Definition&) const = default;
};

// The plain search, the reference: the objects of `aspace` in registration
// order (the program, then its libraries in load order), each object's
// symbols in table order, and the first defined symbol whose name is exactly
// `name` wins. The referring object has no precedence, so the program's
// definition overrides a library's. Binding, type, visibility and version
// are not looked at: a weak or local definition is taken like a global one,
// and an undefined weak reference is undefined like any other. A symbol
// whose record cannot be read ends its object's part of the search.
std::optional<Definition> findPlain(vmm::AddressSpace aspace, Text name);

// The address of findPlain's definition.
std::optional<uint64_t> resolve(vmm::AddressSpace aspace, Text name);

// base + value of `obj`'s first defined symbol named `name`, by a linear
// scan (findPlain's step for one object).
std::optional<uint64_t> lookupInObject(vmm::AddressSpace aspace, const Object& obj, Text name);

// The string at `off` in the object's string table is exactly `name`
// (followed by a NUL). Only the start is bounded by the table's size.
bool symbolNameEquals(vmm::AddressSpace aspace, const Object& obj, uint64_t off, Text name);

// The name of symbol `sym_index` of `obj`, read into one shared buffer (the
// view lasts until the next call): absent for an index outside the table, an
// unreadable symbol or name, name offset 0 (so symbol 0 never has a name), or
// a name of SYMBOL_NAME_BUF bytes or more.
std::optional<Text> symName(vmm::AddressSpace aspace, const Object& obj, uint64_t sym_index);

// How relocateAll finds definitions: the plain search, or through the symbol
// index built for the walk (the default). The answers are the same either
// way, only the cost differs.
enum class SymbolSearch : uint8_t { plain, indexed };
void useSymbolSearch(SymbolSearch search);

// findPlain's answer through the symbol index when one of `aspace` is in
// force, else by findPlain itself: the one question relocation asks.
std::optional<Definition> findDefinition(vmm::AddressSpace aspace, Text name);

// The address of findDefinition's definition.
std::optional<uint64_t> resolveIndexed(vmm::AddressSpace aspace, Text name);

// The symbol index (dynlink_index.hpp and .cpp): every name defined by the
// objects of one address space, with findPlain's definition of it, in a
// fixed table hashed by name and filled once, so that a relocation costs one
// probe instead of a scan of every object's symbols. Worth it by
// `./vorn bench`'s figures: a symbol relocation with 4 libraries of 500
// functions (reloc_per_symbol_insns.L4.R1000) costs 105 instructions through
// the index, where vorn_dynlink_bench on the host finds the plain search
// about a thousand times dearer per relocation (31 us against 26 ns); the
// index's build costs about 74 per symbol (index_per_symbol_insns.L4).
//
// The files' own hash sections are not used (a missing or wrong one cannot
// change an answer). The index is filled the way findPlain searches
// (objects in index order, each object's symbols in table order up to the
// first unreadable one, defined symbols with a readable name), keeping the
// first definition of each name. What cannot be indexed is answered by
// findPlain itself: a name that is not found while the index is incomplete
// (the table or the guard below filled up), a name of SYMBOL_NAME_BUF bytes
// or more or holding a NUL, and every name once a relocation has written
// into a guarded page (the guard: the frames of the symbols and names read,
// and, while there is room, every page of every object's symbol and string
// table). The page tables of the space must not change while the index is
// in use.

// Slots of the table (a power of two), names it takes at most, and pages it
// may have been read from at most. 16 libraries of 500 names fill half the
// table; its 48-byte slots take 768 KiB of kernel memory.
constexpr size_t INDEX_SLOTS = 16384;
constexpr size_t INDEX_MAX_NAMES = 12288;
constexpr size_t INDEX_MAX_FRAMES = 512;

struct IndexState {
    bool built = false;    // an index of `aspace` is in force
    bool complete = false; // every defined, readable symbol was taken
    bool stale = false;    // a relocation wrote into a page it was read from
    // Every mapped page of every object's symbol and string table is
    // guarded too, so a write into any of them makes the index stale.
    bool tables_guarded = false;
    vmm::AddressSpace aspace{};
    size_t names = 0;  // distinct names held
    size_t frames = 0; // pages guarded
};

// The 32-bit hash of a symbol name the index is keyed by, taken a word at
// a time.
uint32_t symbolHash(Text name);

// Builds the index of `aspace` from the objects registered now, replacing
// any earlier one, and returns its state. registerObject, reset and the end
// of relocateAll drop it.
IndexState buildIndex(vmm::AddressSpace aspace);
IndexState indexState();
void dropIndex();

} // namespace dynlink
