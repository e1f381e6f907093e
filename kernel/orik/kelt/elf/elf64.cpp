#include "kernel/orik/kelt/elf/elf64.hpp"

#include "hal/mem/ptwalk.hpp"
#include "kernel/orik/kelt/mm/uaccess.hpp"
#include "lib/check.hpp"
#include "lib/page.hpp"

namespace elf64 {

namespace {

using namespace elf;

// Offsets of the fields read from a section header.
constexpr uint64_t SH_TYPE = 4;
constexpr uint64_t SH_ADDR = 16;
constexpr uint64_t SH_SIZE = 32;
constexpr uint64_t SH_ENTSIZE = 56;

struct ProgramHeader {
    uint32_t type;
    uint32_t flags;
    uint64_t offset;
    uint64_t vaddr;
    uint64_t filesz;
    uint64_t memsz;
};

// [off, off + len) lies inside the data.
bool fits(Text data, uint64_t off, uint64_t len) {
    return off <= data.len && len <= data.len - off;
}

bool hasMagic(Text data) {
    return data.len >= EHDR_SIZE && data[0] == 0x7F && data[1] == 'E' && data[2] == 'L' &&
           data[3] == 'F';
}

// Program header `index`; absent when its 56 bytes do not lie in the data
// (an e_phoff that overflows included). The data holds a whole file header.
std::optional<ProgramHeader> programHeader(Text data, uint16_t index) {
    // index × e_phentsize is below 2^32, only the sum with e_phoff can wrap.
    uint64_t at = 0;
    if (__builtin_add_overflow(readU64(data, E_PHOFF), uint64_t(index) * readU16(data, E_PHENTSIZE),
                               &at) ||
        !fits(data, at, PHDR_SIZE))
        return std::nullopt;
    return ProgramHeader{readU32(data, at + P_TYPE),   readU32(data, at + P_FLAGS),
                         readU64(data, at + P_OFFSET), readU64(data, at + P_VADDR),
                         readU64(data, at + P_FILESZ), readU64(data, at + P_MEMSZ)};
}

enum class Verdict : uint8_t { skip, load, bad };

// Program header `index` judged as a segment to load at `base`.
Verdict checkSegment(Text data, uint64_t base, uint16_t index, Segment& out) {
    auto ph = programHeader(data, index);
    if (!ph)
        return Verdict::bad;
    if (ph->type != PT_LOAD || ph->memsz == 0)
        return Verdict::skip;
    uint64_t file_end = 0;
    if (ph->filesz > ph->memsz || __builtin_add_overflow(ph->offset, ph->filesz, &file_end) ||
        file_end > data.len)
        return Verdict::bad;
    uint64_t vaddr = 0;
    uint64_t end = 0;
    uint64_t page_end = 0;
    if (__builtin_add_overflow(ph->vaddr, base, &vaddr) ||
        __builtin_add_overflow(vaddr, ph->memsz, &end) ||
        __builtin_add_overflow(end, PAGE_SIZE - 1, &page_end))
        return Verdict::bad;
    page_end &= ~(PAGE_SIZE - 1);
    // Every address space shares the kernel half: no image may reach it.
    if (page_end > uaccess::USER_MAX)
        return Verdict::bad;
    uint64_t flags = ptwalk::PTE_USER;
    if (ph->flags & PF_W)
        flags |= ptwalk::PTE_WRITE;
    if (!(ph->flags & PF_X))
        flags |= ptwalk::PTE_NX;
    out = Segment{vaddr,
                  ph->memsz,
                  vaddr & ~(PAGE_SIZE - 1),
                  page_end,
                  Text(data.ptr + ph->offset, ph->filesz),
                  flags};
    return Verdict::load;
}

// The segment walk shared by planLoad and planLoadShared, once the image's
// kind has been accepted.
Result<Image> plan(Text data, uint64_t base) {
    uint16_t phnum = readU16(data, E_PHNUM);
    if (readU16(data, E_PHENTSIZE) < PHDR_SIZE || phnum == 0)
        return Error::BadImage;
    Image image{0, UINT64_MAX, 0, 0};
    if (__builtin_add_overflow(readU64(data, E_ENTRY), base, &image.entry))
        return Error::BadImage;
    for (uint16_t i = 0; i < phnum; ++i) {
        Segment seg{};
        Verdict v = checkSegment(data, base, i, seg);
        if (v == Verdict::bad)
            return Error::BadImage;
        if (v == Verdict::skip)
            continue;
        if (seg.vaddr < image.min_vaddr)
            image.min_vaddr = seg.vaddr;
        if (seg.vaddr + seg.memsz > image.max_vaddr)
            image.max_vaddr = seg.vaddr + seg.memsz;
        ++image.segments;
    }
    if (image.segments == 0)
        return Error::BadImage;
    return image;
}

// Where the dynamic table lies in the file: `count` whole 16-byte entries
// at `offset`; not present when the image has no usable PT_DYNAMIC.
struct DynTable {
    bool present;
    uint64_t offset;
    uint64_t count;
};

// Errors: BadHeader (file or program header outside the data), BadDynamic
// (the table has no file offset, runs past the data, or starts at an offset
// that is not a multiple of 8, where no linker puts it).
Result<DynTable> findDynamic(Text data) {
    if (data.len < EHDR_SIZE)
        return Error::BadHeader;
    uint64_t vaddr = 0;
    uint64_t filesz = 0;
    uint16_t phnum = readU16(data, E_PHNUM);
    for (uint16_t i = 0; i < phnum; ++i) {
        auto ph = programHeader(data, i);
        if (!ph)
            return Error::BadHeader;
        // The last PT_DYNAMIC wins.
        if (ph->type == PT_DYNAMIC) {
            vaddr = ph->vaddr;
            filesz = ph->filesz;
        }
    }
    if (vaddr == 0 || filesz == 0)
        return DynTable{false, 0, 0};
    auto offset = vaddrToOffset(data, vaddr);
    if (!offset || *offset % 8 != 0 || !fits(data, *offset, filesz))
        return Error::BadDynamic;
    return DynTable{true, *offset, filesz / DYN_SIZE};
}

Dyn entryAt(Text data, const DynTable& table, uint64_t i) {
    return readDyn(data, table.offset + i * DYN_SIZE);
}

} // namespace

uint16_t readU16(Text data, uint64_t off) {
    KCHECK(fits(data, off, 2));
    return static_cast<uint16_t>(readLe(reinterpret_cast<const uint8_t*>(data.ptr + off), 2));
}

uint32_t readU32(Text data, uint64_t off) {
    KCHECK(fits(data, off, 4));
    return static_cast<uint32_t>(readLe(reinterpret_cast<const uint8_t*>(data.ptr + off), 4));
}

uint64_t readU64(Text data, uint64_t off) {
    KCHECK(fits(data, off, 8));
    return readLe(reinterpret_cast<const uint8_t*>(data.ptr + off), 8);
}

Dyn readDyn(Text data, uint64_t off) {
    KCHECK(fits(data, off, DYN_SIZE));
    return Dyn{static_cast<int64_t>(readU64(data, off)), readU64(data, off + 8)};
}

Sym readSym(Text data, uint64_t off) {
    KCHECK(fits(data, off, SYM_SIZE));
    auto p = reinterpret_cast<const uint8_t*>(data.ptr + off);
    return Sym{readU32(data, off),     p[4], p[5], readU16(data, off + 6), readU64(data, off + 8),
               readU64(data, off + 16)};
}

Rela readRela(Text data, uint64_t off) {
    KCHECK(fits(data, off, RELA_SIZE));
    return Rela{readU64(data, off), readU64(data, off + 8),
                static_cast<int64_t>(readU64(data, off + 16))};
}

std::optional<uint16_t> imageType(Text data) {
    if (!hasMagic(data) || uint8_t(data[EI_CLASS]) != ELFCLASS64 ||
        readU16(data, E_MACHINE) != EM_X86_64)
        return std::nullopt;
    return readU16(data, E_TYPE);
}

bool probe(Text data) {
    auto type = imageType(data);
    return type && *type == ET_EXEC;
}

Result<Image> planLoad(Text data) {
    if (!probe(data))
        return Error::BadImage;
    return plan(data, 0);
}

Result<Image> planLoadShared(Text data, uint64_t base) {
    if (!hasMagic(data))
        return Error::BadImage;
    return plan(data, base);
}

uint16_t programHeaderCount(Text data) { return data.len < EHDR_SIZE ? 0 : readU16(data, E_PHNUM); }

std::optional<Segment> segmentAt(Text data, uint64_t base, uint16_t index) {
    if (data.len < EHDR_SIZE)
        return std::nullopt;
    Segment seg{};
    if (checkSegment(data, base, index, seg) != Verdict::load)
        return std::nullopt;
    return seg;
}

std::optional<uint64_t> vaddrToOffset(Text data, uint64_t vaddr) {
    uint16_t phnum = programHeaderCount(data);
    for (uint16_t i = 0; i < phnum; ++i) {
        auto ph = programHeader(data, i);
        if (!ph)
            return std::nullopt;
        // vaddr - p_vaddr < p_filesz: inside the file part, without a sum
        // that could wrap.
        if (ph->type != PT_LOAD || vaddr < ph->vaddr || vaddr - ph->vaddr >= ph->filesz)
            continue;
        uint64_t offset = 0;
        if (__builtin_add_overflow(ph->offset, vaddr - ph->vaddr, &offset) || offset >= data.len)
            return std::nullopt;
        return offset;
    }
    return std::nullopt;
}

Result<size_t> neededCount(Text data) {
    auto table = findDynamic(data);
    if (!table.ok())
        return Error::BadDynamic;
    if (!table.value().present)
        return size_t(0);
    size_t needed = 0;
    for (uint64_t i = 0; i < table.value().count; ++i) {
        Dyn d = entryAt(data, table.value(), i);
        if (d.tag == DT_NULL)
            break;
        if (d.tag == DT_NEEDED && ++needed > MAX_NEEDED)
            return Error::BadDynamic;
    }
    return needed;
}

std::optional<Text> neededName(Text data, size_t index) {
    auto table = findDynamic(data);
    if (!table.ok() || !table.value().present)
        return std::nullopt;
    uint64_t strtab = 0;
    uint64_t strsz = 0;
    std::optional<uint64_t> name_off;
    size_t seen = 0;
    for (uint64_t i = 0; i < table.value().count; ++i) {
        Dyn d = entryAt(data, table.value(), i);
        if (d.tag == DT_NULL)
            break;
        if (d.tag == DT_STRTAB)
            strtab = d.val;
        else if (d.tag == DT_STRSZ)
            strsz = d.val;
        else if (d.tag == DT_NEEDED && seen++ == index)
            name_off = d.val;
    }
    if (strtab == 0 || strsz == 0 || !name_off || *name_off >= strsz)
        return std::nullopt;
    auto strings = vaddrToOffset(data, strtab);
    uint64_t start = 0;
    if (!strings || __builtin_add_overflow(*strings, *name_off, &start) || start >= data.len)
        return std::nullopt;
    // Only the start is held against DT_STRSZ; the name ends at a NUL in the data.
    for (uint64_t n = 0; n <= NEEDED_NAME_MAX && n < data.len - start; ++n)
        if (data[start + n] == '\0')
            return n == 0 ? std::nullopt : std::optional<Text>(Text(data.ptr + start, n));
    return std::nullopt;
}

Result<DynamicInfo> dynamicInfo(Text data, uint64_t base) {
    auto table = findDynamic(data);
    if (!table.ok())
        return table.error();
    if (!table.value().present)
        return Error::NotSharedObject;
    DynamicInfo info{};
    info.rela_ent = RELA_SIZE;
    // The table addresses as the file gives them; a repeated tag keeps its
    // last value, so they are rebased once the walk is over.
    std::optional<uint64_t> symtab, strtab, rela, jmprel;
    uint64_t soname_off = 0;
    for (uint64_t i = 0; i < table.value().count; ++i) {
        Dyn d = entryAt(data, table.value(), i);
        if (d.tag == DT_NULL)
            break;
        switch (d.tag) {
        case DT_SYMTAB:
            symtab = d.val;
            break;
        case DT_STRTAB:
            strtab = d.val;
            break;
        case DT_STRSZ:
            info.strsz = d.val;
            break;
        case DT_RELA:
            rela = d.val;
            break;
        case DT_RELASZ:
            info.rela_size = d.val;
            break;
        case DT_RELAENT:
            info.rela_ent = d.val;
            break;
        case DT_JMPREL:
            jmprel = d.val;
            break;
        case DT_PLTRELSZ:
            info.jmprel_size = d.val;
            break;
        case DT_SONAME:
            soname_off = d.val;
            break;
        default:
            break;
        }
    }
    // A table address is a user address of the loaded object; one that
    // wraps with the base cannot be.
    bool wrapped = false;
    auto rebase = [&](const std::optional<uint64_t>& val, uint64_t& field) {
        if (val)
            wrapped |= __builtin_add_overflow(*val, base, &field);
    };
    rebase(symtab, info.symtab);
    rebase(strtab, info.strtab);
    rebase(rela, info.rela);
    rebase(jmprel, info.jmprel);
    if (wrapped)
        return Error::BadDynamic;
    uint64_t raw_symtab = symtab.value_or(0);
    uint64_t raw_strtab = strtab.value_or(0);
    if (raw_symtab != 0 && raw_strtab != 0 && info.strsz != 0) {
        auto count = dynsymCount(data, raw_symtab);
        auto offset = vaddrToOffset(data, raw_symtab);
        // count ≤ MAX_DYNSYMS, so count × 24 cannot wrap.
        if (!count || !offset || !fits(data, *offset, *count * SYM_SIZE))
            return Error::BadSymbolTable;
        info.sym_count = *count;
    }
    if (soname_off != 0 && info.strtab != 0 &&
        __builtin_add_overflow(info.strtab, soname_off, &info.soname))
        return Error::BadDynamic;
    return info;
}

std::optional<size_t> dynsymCount(Text data, uint64_t sym_addr) {
    if (data.len < EHDR_SIZE)
        return std::nullopt;
    uint64_t shoff = readU64(data, E_SHOFF);
    uint16_t shentsize = readU16(data, E_SHENTSIZE);
    uint16_t shnum = readU16(data, E_SHNUM);
    if (shoff == 0 || shnum == 0 || shentsize < SHDR_SIZE)
        return std::nullopt;
    for (uint16_t i = 0; i < shnum; ++i) {
        uint64_t at = 0;
        if (__builtin_add_overflow(shoff, uint64_t(i) * shentsize, &at) ||
            !fits(data, at, SHDR_SIZE))
            return std::nullopt;
        if (readU32(data, at + SH_TYPE) != SHT_DYNSYM || readU64(data, at + SH_ADDR) != sym_addr)
            continue;
        uint64_t size = readU64(data, at + SH_SIZE);
        if (readU64(data, at + SH_ENTSIZE) != SYM_SIZE || size % SYM_SIZE != 0 ||
            size / SYM_SIZE > MAX_DYNSYMS)
            return std::nullopt;
        return size_t(size / SYM_SIZE);
    }
    return std::nullopt;
}

} // namespace elf64
