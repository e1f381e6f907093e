#include "kernel/orik/kelt/elf/elf64.hpp"

namespace elf64 {

namespace {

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
    const std::optional<elf::FileHeader> header = elf::fileHeader(data);
    if (!header)
        return Error::BadHeader;
    uint64_t vaddr = 0;
    uint64_t filesz = 0;
    for (uint16_t i = 0; i < header->phnum; ++i) {
        const std::optional<elf::ProgramHeader> ph = elf::programHeader(data, *header, i);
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
    const std::optional<uint64_t> offset = elf::vaddrToOffset(data, *header, vaddr);
    if (!offset || *offset % 8 != 0 || !elf::inside(data, *offset, filesz))
        return Error::BadDynamic;
    return DynTable{true, *offset, filesz / DYN_SIZE};
}

// Entry `i` of a table findDynamic found: inside the data.
Dyn entryAt(Text data, const DynTable& table, uint64_t i) {
    return *elf::dynAt(data, table.offset + i * DYN_SIZE);
}

} // namespace

std::optional<uint16_t> imageType(const elf::FileHeader& header) {
    if (!header.magic || header.elf_class != elf::ELFCLASS64 || header.machine != EM_X86_64)
        return std::nullopt;
    return header.type;
}

std::optional<uint16_t> imageType(Text data) {
    const std::optional<elf::FileHeader> header = elf::fileHeader(data);
    if (!header)
        return std::nullopt;
    return imageType(*header);
}

bool probe(Text data) {
    const std::optional<uint16_t> type = imageType(data);
    return type && *type == ET_EXEC;
}

std::optional<uint64_t> vaddrToOffset(Text data, uint64_t vaddr) {
    const std::optional<elf::FileHeader> header = elf::fileHeader(data);
    if (!header)
        return std::nullopt;
    const std::optional<uint64_t> offset = elf::vaddrToOffset(data, *header, vaddr);
    if (!offset)
        return std::nullopt;
    return *offset;
}

Result<size_t> neededCount(Text data) {
    const Result<DynTable> table = findDynamic(data);
    if (!table.ok())
        return Error::BadDynamic;
    if (!table.value().present)
        return size_t(0);
    size_t needed = 0;
    for (uint64_t i = 0; i < table.value().count; ++i) {
        const Dyn d = entryAt(data, table.value(), i);
        if (d.tag == DT_NULL)
            break;
        if (d.tag == DT_NEEDED && ++needed > MAX_NEEDED)
            return Error::BadDynamic;
    }
    return needed;
}

std::optional<Text> neededName(Text data, size_t index) {
    const Result<DynTable> table = findDynamic(data);
    if (!table.ok() || !table.value().present)
        return std::nullopt;
    uint64_t strtab = 0;
    uint64_t strsz = 0;
    std::optional<uint64_t> name_off;
    size_t seen = 0;
    for (uint64_t i = 0; i < table.value().count; ++i) {
        const Dyn d = entryAt(data, table.value(), i);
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
    const std::optional<uint64_t> strings = vaddrToOffset(data, strtab);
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
    const Result<DynTable> table = findDynamic(data);
    if (!table.ok())
        return table.error();
    if (!table.value().present)
        return Error::NotSharedObject;
    DynamicInfo info{};
    info.rela_ent = RELA_SIZE;
    // The table addresses as the file gives them; a repeated tag keeps its
    // last value, so they are rebased once the walk is over.
    std::optional<uint64_t> symtab, strtab, rela, jmprel, syment;
    uint64_t soname_off = 0;
    for (uint64_t i = 0; i < table.value().count; ++i) {
        const Dyn d = entryAt(data, table.value(), i);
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
        case DT_SYMENT:
            syment = d.val;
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
    const uint64_t raw_symtab = symtab.value_or(0);
    const uint64_t raw_strtab = strtab.value_or(0);
    if (raw_symtab != 0 && raw_strtab != 0 && info.strsz != 0) {
        // The linker reads symbols at 24-byte steps: a table of other
        // records would be read as something it is not.
        if (syment && *syment != SYM_SIZE)
            return Error::BadSymbolTable;
        const std::optional<size_t> count = dynsymCount(data, raw_symtab);
        const std::optional<uint64_t> offset = vaddrToOffset(data, raw_symtab);
        // count ≤ MAX_DYNSYMS, so count × 24 cannot wrap.
        if (!count || !offset || !elf::inside(data, *offset, *count * SYM_SIZE))
            return Error::BadSymbolTable;
        info.sym_count = *count;
    }
    if (soname_off != 0 && info.strtab != 0 &&
        __builtin_add_overflow(info.strtab, soname_off, &info.soname))
        return Error::BadDynamic;
    return info;
}

std::optional<size_t> dynsymCount(Text data, uint64_t sym_addr) {
    const std::optional<elf::FileHeader> header = elf::fileHeader(data);
    if (!header || header->shoff == 0 || header->shnum == 0 || header->shentsize < SHDR_SIZE)
        return std::nullopt;
    for (uint16_t i = 0; i < header->shnum; ++i) {
        const std::optional<elf::SectionHeader> sh = elf::sectionHeader(data, *header, i);
        if (!sh)
            return std::nullopt;
        if (sh->type != SHT_DYNSYM || sh->addr != sym_addr)
            continue;
        if (sh->entsize != SYM_SIZE || sh->size % SYM_SIZE != 0 ||
            sh->size / SYM_SIZE > MAX_DYNSYMS)
            return std::nullopt;
        return size_t(sh->size / SYM_SIZE);
    }
    return std::nullopt;
}

} // namespace elf64
