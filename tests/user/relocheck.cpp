// relocheck FILE... [--require TYPE,...]: checks built user programs and
// libraries against what the kernel's program loader and dynamic linker
// accept, so a wrong flag in the user recipe fails the build's tests instead
// of the program's first start:
//   - ELF64 x86-64, ET_EXEC or ET_DYN; no PT_INTERP (nothing interprets);
//   - loadable segments inside the file, below the user half's end, no two
//     on the same 4 KiB page (each gets fresh frames, so one would lose its
//     bytes), a library within its 16 MiB window;
//   - dynamic relocations only of the types NONE, 64, GLOB_DAT, JUMP_SLOT and
//     RELATIVE, RELA form only (no DT_REL, no packed DT_RELR, which the kernel
//     would skip), entries of 24 bytes, 8-byte aligned targets, none in an
//     executable segment (TEXTREL) and no DT_TEXTREL;
//   - a .dynsym section header at DT_SYMTAB (the kernel counts symbols from
//     it), at most 8 needed libraries with names of 1 to 64 bytes;
//   - no DT_INIT or DT_INIT_ARRAY in a library: nobody runs them;
//   - every symbol a relocation names is defined in the program or one of the
//     libraries it loads (the kernel refuses the program otherwise; undefined
//     weak references are no exception).
// A program's libraries are found where the kernel finds them, in lib/ in the
// program's folder, or beside the program, or in lib/ beside its folder (the
// build tree's layout); among the files given, else read from there.
// --require lists relocation type numbers that must occur somewhere in the
// set (the demos keep every applied type covered).
// The kernel's limits, before any C library header (proc::NAME_MAX is also
// a macro there).
#include "kernel/orik/kelt/elf/elf64.hpp"
#include "kernel/orik/kelt/mm/uaccess.hpp"
#include "kernel/orik/kelt/proc/proc.hpp"
#include "lib/elf.hpp"
#include "lib/page.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace elf;
namespace fs = std::filesystem;

constexpr uint64_t USER_END = uaccess::USER_MAX;
constexpr uint64_t LIB_WINDOW = proc::LIB_STRIDE;
constexpr size_t MAX_NEEDED = elf64::MAX_NEEDED;
constexpr size_t NEEDED_NAME_MAX = elf64::NEEDED_NAME_MAX;

const char* typeName(uint32_t t) {
    static const char* const NAMES[] = {
        "NONE",         "64",       "PC32",      "GOT32",      "PLT32",
        "COPY",         "GLOB_DAT", "JUMP_SLOT", "RELATIVE",   "GOTPCREL",
        "32",           "32S",      "16",        "PC16",       "8",
        "PC8",          "DTPMOD64", "DTPOFF64",  "TPOFF64",    "TLSGD",
        "TLSLD",        "DTPOFF32", "GOTTPOFF",  "TPOFF32",    "PC64",
        "GOTOFF64",     "GOTPC32",  "GOT64",     "GOTPCREL64", "GOTPC64",
        "GOTPLT64",     "PLTOFF64", "SIZE32",    "SIZE64",     "GOTPC32_TLSDESC",
        "TLSDESC_CALL", "TLSDESC",  "IRELATIVE"};
    return t < std::size(NAMES) ? NAMES[t] : "unknown";
}

bool allowed(uint32_t t) { return t == 0 || t == 1 || t == 6 || t == 7 || t == 8; }

using Segment = ProgramHeader;

struct Object {
    std::string path, file_name, soname;
    uint16_t type = 0;
    std::vector<Segment> segments;
    std::vector<std::string> needed;
    std::set<std::string> defined;
    std::set<std::string> imports; // symbols named by 64, GLOB_DAT, JUMP_SLOT
    std::map<uint32_t, size_t> counts;
};

class Checker {
  public:
    int errors = 0;

    void fail(const std::string& path, const std::string& what) {
        std::printf("relocheck: %s: %s\n", path.c_str(), what.c_str());
        ++errors;
    }

    bool read(const std::string& path, Object& obj) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            fail(path, "cannot be read");
            return false;
        }
        data_.assign(std::istreambuf_iterator<char>(in), {});
        obj.path = path;
        obj.file_name = path.substr(path.find_last_of('/') + 1);
        path_ = path;
        dynsym_addr_ = dynsym_off_ = dynsym_size_ = dynsym_ent_ = 0;
        return header(obj) && dynamic(obj);
    }

  private:
    std::vector<uint8_t> data_;
    std::string path_;

    Text view() const { return Text(reinterpret_cast<const char*>(data_.data()), data_.size()); }
    bool in(uint64_t off, uint64_t len) const { return inside(view(), off, len); }
    bool offsetOf(const Object& obj, uint64_t vaddr, uint64_t& off) const {
        for (const Segment& s : obj.segments) {
            if (s.type == PT_LOAD && vaddr >= s.vaddr && vaddr - s.vaddr < s.filesz) {
                off = s.offset + (vaddr - s.vaddr);
                return true;
            }
        }
        return false;
    }
    std::string text(uint64_t off) const {
        std::string s;
        while (in(off, 1) && data_[off] != 0) {
            s.push_back(static_cast<char>(data_[off++]));
        }
        return s;
    }

    bool header(Object& obj) {
        const std::optional<FileHeader> h = fileHeader(view());
        if (!h || !h->magic || h->elf_class != ELFCLASS64 || h->machine != EM_X86_64) {
            fail(path_, "not an ELF64 x86-64 file");
            return false;
        }
        obj.type = h->type;
        if (obj.type != ET_EXEC && obj.type != ET_DYN) {
            fail(path_, "neither ET_EXEC nor ET_DYN");
            return false;
        }
        if (h->phentsize < PHDR_SIZE || h->phnum == 0 ||
            !in(h->phoff, uint64_t{h->phnum} * h->phentsize)) {
            fail(path_, "program headers missing or outside the file");
            return false;
        }
        for (uint16_t i = 0; i < h->phnum; ++i) {
            obj.segments.push_back(programHeader(view(), *h, i).value());
        }
        std::vector<std::pair<uint64_t, uint64_t>> pages;
        uint64_t low = UINT64_MAX, high = 0;
        for (const Segment& s : obj.segments) {
            if (s.type == PT_INTERP) {
                fail(path_, "has PT_INTERP: nothing interprets programs, the kernel links them");
            }
            if (s.type != PT_LOAD || s.memsz == 0) {
                continue;
            }
            if (s.filesz > s.memsz || !in(s.offset, s.filesz)) {
                fail(path_, "a loadable segment lies outside the file");
            }
            uint64_t first = s.vaddr / PAGE_SIZE * PAGE_SIZE;
            uint64_t end = (s.vaddr + s.memsz + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE;
            if (end < s.vaddr || end > USER_END) {
                fail(path_, "a loadable segment reaches past the user half");
            }
            for (auto& [a, b] : pages) {
                if (first < b && a < end) {
                    fail(path_, "two loadable segments share a page");
                }
            }
            pages.emplace_back(first, end);
            low = std::min(low, first);
            high = std::max(high, end);
        }
        if (pages.empty()) {
            fail(path_, "no loadable segment");
        }
        if (obj.type == ET_DYN && high > LIB_WINDOW) {
            fail(path_, "spans more than a 16 MiB library window");
        }
        // The kernel counts dynamic symbols from the .dynsym section header.
        for (uint16_t i = 0; h->shoff != 0 && h->shentsize >= SHDR_SIZE && i < h->shnum; ++i) {
            const std::optional<SectionHeader> sh = sectionHeader(view(), *h, i);
            if (sh && sh->type == SHT_DYNSYM) {
                dynsym_addr_ = sh->addr;
                dynsym_off_ = sh->offset;
                dynsym_size_ = sh->size;
                dynsym_ent_ = sh->entsize;
            }
        }
        return true;
    }

    uint64_t dynsym_addr_ = 0, dynsym_off_ = 0, dynsym_size_ = 0, dynsym_ent_ = 0;

    bool dynamic(Object& obj) {
        const Segment* dyn = nullptr;
        for (const Segment& s : obj.segments) {
            if (s.type == PT_DYNAMIC) {
                dyn = &s;
            }
        }
        if (dyn == nullptr) {
            return true; // static: nothing to link
        }
        uint64_t off = 0;
        if (!offsetOf(obj, dyn->vaddr, off) || !in(off, dyn->filesz)) {
            fail(path_, "dynamic table outside the file");
            return false;
        }
        std::map<int64_t, uint64_t> tag;
        std::vector<uint64_t> needed;
        for (uint64_t at = off; at + DYN_SIZE <= off + dyn->filesz; at += DYN_SIZE) {
            const Dyn d = dynAt(view(), at).value();
            int64_t t = d.tag;
            uint64_t v = d.val;
            if (t == DT_NULL) {
                break;
            }
            if (t == DT_NEEDED) {
                needed.push_back(v);
            }
            tag[t] = v;
        }
        auto has = [&](int64_t t) { return tag.count(t) != 0; };
        if (has(DT_TEXTREL) || (tag[DT_FLAGS] & DF_TEXTREL) != 0) {
            fail(path_, "has text relocations (DT_TEXTREL)");
        }
        if (has(DT_REL) || has(DT_RELR)) {
            fail(path_, "has DT_REL or DT_RELR relocations, which the kernel does not read");
        }
        if (has(DT_PLTREL) && tag[DT_PLTREL] != DT_RELA) {
            fail(path_, "procedure-linkage relocations are not in RELA form");
        }
        if (has(DT_RELAENT) && tag[DT_RELAENT] != RELA_SIZE) {
            fail(path_, "DT_RELAENT is not 24");
        }
        if (obj.type == ET_DYN && has(DT_SONAME) &&
            (has(DT_INIT) || (has(DT_INIT_ARRAY) && tag[DT_INIT_ARRAYSZ] != 0))) {
            fail(path_, "a library with DT_INIT or DT_INIT_ARRAY: nobody runs them");
        }
        uint64_t strtab = 0;
        if (!has(DT_STRTAB) || !offsetOf(obj, tag[DT_STRTAB], strtab)) {
            fail(path_, "no string table");
            return false;
        }
        if (needed.size() > MAX_NEEDED) {
            fail(path_, "needs more than 8 libraries");
        }
        for (uint64_t n : needed) {
            std::string name = text(strtab + n);
            if (name.empty() || name.size() > NEEDED_NAME_MAX) {
                fail(path_, "needed library name of 0 or more than 64 bytes");
            }
            obj.needed.push_back(name);
        }
        if (has(DT_SONAME)) {
            obj.soname = text(strtab + tag[DT_SONAME]);
        }
        // Symbols: from the section the kernel uses.
        std::vector<std::string> names;
        if (has(DT_SYMTAB)) {
            if (dynsym_addr_ != tag[DT_SYMTAB] || dynsym_ent_ != SYM_SIZE ||
                !in(dynsym_off_, dynsym_size_)) {
                fail(path_, "no .dynsym section header at DT_SYMTAB");
                return false;
            }
            for (uint64_t at = dynsym_off_; at + SYM_SIZE <= dynsym_off_ + dynsym_size_;
                 at += SYM_SIZE) {
                const Sym sym = symAt(view(), at).value();
                std::string name = text(strtab + sym.name_off);
                names.push_back(name);
                if (sym.shndx != SHN_UNDEF && !name.empty()) {
                    obj.defined.insert(name);
                }
            }
        }
        relocations(obj, names, tag[DT_RELA], tag[DT_RELASZ]);
        relocations(obj, names, tag[DT_JMPREL], tag[DT_PLTRELSZ]);
        return true;
    }

    void relocations(Object& obj, const std::vector<std::string>& names, uint64_t table,
                     uint64_t size) {
        uint64_t off = 0;
        if (table == 0 || size == 0) {
            return;
        }
        if (!offsetOf(obj, table, off) || !in(off, size)) {
            fail(path_, "relocation table outside the file");
            return;
        }
        for (uint64_t at = off; at + RELA_SIZE <= off + size; at += RELA_SIZE) {
            const Rela rela = relaAt(view(), at).value();
            uint64_t target = rela.offset;
            uint32_t type = rela.type();
            uint32_t sym = rela.symbol();
            obj.counts[type] += 1;
            char where[64];
            std::snprintf(where, sizeof where, " at 0x%llx",
                          static_cast<unsigned long long>(target));
            if (!allowed(type)) {
                fail(path_, std::string("relocation type R_X86_64_") + typeName(type) + " (" +
                                std::to_string(type) + ")" + where +
                                " is not applied by the kernel");
                continue;
            }
            if (type == 0) {
                continue;
            }
            if (target % 8 != 0) {
                fail(path_, std::string("relocation target not 8-byte aligned") + where);
            }
            for (const Segment& s : obj.segments) {
                if (s.type == PT_LOAD && target >= s.vaddr && target - s.vaddr < s.memsz &&
                    (s.flags & PF_X) != 0) {
                    fail(path_, std::string("relocation in an executable segment") + where);
                }
            }
            if (type != 8) {
                if (sym == 0 || sym >= names.size() || names[sym].empty()) {
                    fail(path_, std::string("relocation names no symbol") + where);
                } else {
                    obj.imports.insert(names[sym]);
                }
            }
        }
    }
};

} // namespace

// Where a program's needed library `name` may be, in the order looked at:
// lib/ in the program's folder (the ramdisk's layout: the kernel looks the
// library up as lib/<name> from the ramdisk's root, where programs live), the
// program's own folder, and lib/ beside the program's folder (the build
// tree's bin/ and lib/).
std::vector<fs::path> libraryPlaces(const std::string& program, const std::string& name) {
    const fs::path dir = fs::weakly_canonical(fs::absolute(program)).parent_path();
    return {dir / "lib" / name, dir / name, dir.parent_path() / "lib" / name};
}

int main(int argc, char** argv) {
    Checker check;
    // A deque: the programs' scopes point into it while libraries found on
    // disk are added.
    std::deque<Object> objects;
    std::set<uint32_t> required;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--require" && i + 1 < argc) {
            std::string list = argv[++i];
            for (size_t p = 0; p < list.size();) {
                size_t q = list.find(',', p);
                required.insert(static_cast<uint32_t>(std::stoul(list.substr(p, q - p))));
                p = q == std::string::npos ? list.size() : q + 1;
            }
            continue;
        }
        Object obj;
        if (check.read(arg, obj)) {
            objects.push_back(std::move(obj));
        }
    }
    if (objects.empty() && check.errors == 0) {
        std::printf("relocheck: no files\n");
        return 2;
    }

    // A program's library: the file of the needed name in one of its places,
    // among the files given or else read from there (and checked too).
    auto library = [&](const Object& prog, const std::string& name) -> const Object* {
        for (const fs::path& place : libraryPlaces(prog.path, name)) {
            for (const Object& o : objects) {
                if (fs::weakly_canonical(fs::absolute(o.path)) == place) {
                    return &o;
                }
            }
        }
        for (const fs::path& place : libraryPlaces(prog.path, name)) {
            Object lib;
            if (fs::is_regular_file(place) && check.read(place.string(), lib)) {
                objects.push_back(std::move(lib));
                return &objects.back();
            }
        }
        return nullptr;
    };

    // Each program with the libraries the kernel would load for it: every
    // named symbol must be defined somewhere in that process. (Libraries
    // read from disk join the end of the list; being libraries, they are
    // skipped here.)
    for (size_t p = 0; p < objects.size(); ++p) {
        const Object& prog = objects[p];
        if (!prog.soname.empty()) {
            continue; // a library: checked as part of the programs that load it
        }
        std::vector<const Object*> scope{&prog};
        for (size_t head = 0; head < scope.size(); ++head) {
            for (const std::string& name : scope[head]->needed) {
                const Object* found = library(prog, name);
                if (found == nullptr) {
                    check.fail(prog.path, "needs " + name + ", which is neither among the files " +
                                              "given nor in lib/ beside the program");
                    continue;
                }
                bool seen = false;
                for (const Object* s : scope) {
                    seen = seen || s == found;
                }
                if (!seen) {
                    scope.push_back(found);
                }
            }
        }
        for (const Object* o : scope) {
            for (const std::string& sym : o->imports) {
                bool defined = false;
                for (const Object* d : scope) {
                    defined = defined || d->defined.count(sym) != 0;
                }
                if (!defined) {
                    check.fail(prog.path, "symbol " + sym + " (used by " + o->file_name +
                                              ") is defined in none of its objects");
                }
            }
        }
    }

    std::map<uint32_t, size_t> total;
    for (const Object& o : objects) {
        std::string line = "relocheck: " + o.path + ":";
        if (o.counts.empty()) {
            line += " no dynamic relocations";
        }
        for (auto [type, n] : o.counts) {
            line += std::string(" ") + typeName(type) + "=" + std::to_string(n);
            total[type] += n;
        }
        std::printf("%s\n", line.c_str());
    }
    for (uint32_t t : required) {
        if (total.count(t) == 0) {
            check.fail("(all files)", std::string("no relocation of type R_X86_64_") + typeName(t) +
                                          " anywhere; the demos should cover it");
        }
    }
    std::printf("relocheck: %zu files, %d problems\n", objects.size(), check.errors);
    return check.errors == 0 ? 0 : 1;
}
