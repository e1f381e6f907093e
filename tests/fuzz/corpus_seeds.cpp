// corpus_seeds DIR: seed inputs for the fuzzers whose input is a description
// rather than a file the build makes. It writes loader records as initvorn
// fills them into DIR/fuzz_loader_record and the boot manager's answers, in
// fuzz_limine_collect's input format, into DIR/fuzz_limine_collect, and
// linked objects as fuzz_dynlink_lookup describes them into
// DIR/fuzz_dynlink_lookup; one file per seed. The memory maps are those of a 256 MiB pc guest
// booted through initvorn and through vornboot (as keltkrnl-memmap.elf lists them), the other
// values those of the same boots but for the framebuffer's address. make_corpus
// merges these candidates with the fuzzers into the checked-in corpus.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "boot/handoff/loader_abi.hpp"
#include "boot/limine/limine.hpp"
#include "tests/fuzz/limine_input.hpp"
#include "tests/fuzz/lookup_input.hpp"

namespace {

using loader_abi::MemoryKind;

// Added to a physical address to get the virtual one that the kernel is handed.
constexpr uint64_t HHDM = 0xffff800000000000ull;
constexpr uint64_t KERNEL_VIRT = 0xffffffff80000000ull;
// Kept as a physical address, inside the ACPI-reclaimable region of both maps. The loader record
// takes it as it stands, the boot manager's answers add HHDM.
constexpr uint64_t RSDP = 0xfb7e014;
// Equal to 0x20800, the length of the initrd's region in LOADER_MAP. LIMINE_MAP shows the same
// file rounded up to whole pages, 0x21000.
constexpr uint64_t INITRD_SIZE = 133120;
// The firmware's framebuffer on QEMU's standard VGA adapter.
constexpr uint64_t FB_ADDR = 0x80000000;
// The pitch is in bytes: 1280 pixels of 4 bytes each make 5120.
constexpr uint32_t FB_WIDTH = 1280, FB_HEIGHT = 800, FB_PITCH = 5120;

struct Region {
    uint64_t base, len;
    MemoryKind kind;
};

// The 256 MiB guest's regions as initvorn reports them, in its order.
constexpr Region LOADER_MAP[] = {
    {0x0, 0x1000, MemoryKind::bootloader_reclaim},
    {0x1000, 0x9f000, MemoryKind::usable},
    {0x100000, 0x700000, MemoryKind::usable},
    {0x800000, 0x8000, MemoryKind::acpi_nvs},
    {0x808000, 0x3000, MemoryKind::usable},
    {0x80b000, 0x1000, MemoryKind::acpi_nvs},
    {0x80c000, 0x4000, MemoryKind::usable},
    {0x810000, 0xf0000, MemoryKind::acpi_nvs},
    {0x900000, 0xc00000, MemoryKind::bootloader_reclaim},
    {0x1500000, 0xaa75000, MemoryKind::usable},
    {0xbf75000, 0x20000, MemoryKind::bootloader_reclaim},
    {0xbf95000, 0x20a8000, MemoryKind::usable},
    {0xe03d000, 0x10f000, MemoryKind::reserved},
    {0xe14c000, 0x13f000, MemoryKind::kernel_image},
    {0xe28b000, 0x18, MemoryKind::reserved},
    {0xe28b018, 0x20800, MemoryKind::kernel_image},
    {0xe2ab818, 0x11d7e8, MemoryKind::reserved},
    {0xe3c9000, 0xe5000, MemoryKind::bootloader_reclaim},
    {0xe4ae000, 0x1000, MemoryKind::reserved},
    {0xe4af000, 0xa0c000, MemoryKind::bootloader_reclaim},
    {0xeebb000, 0xc1000, MemoryKind::reserved},
    {0xef7c000, 0x971000, MemoryKind::bootloader_reclaim},
    {0xf8ed000, 0x280000, MemoryKind::reserved},
    {0xfb6d000, 0x12000, MemoryKind::acpi_reclaim},
    {0xfb7f000, 0x80000, MemoryKind::acpi_nvs},
    {0xfbff000, 0x201000, MemoryKind::bootloader_reclaim},
    {0xfe00000, 0xdb000, MemoryKind::usable},
    {0xfedb000, 0x7d000, MemoryKind::bootloader_reclaim},
    {0xff58000, 0x20000, MemoryKind::reserved},
    {0xff78000, 0x88000, MemoryKind::acpi_nvs},
};
// Has to stay the base of the large kernel_image region above, or the record would contradict its
// own map.
constexpr uint64_t LOADER_KERNEL_PHYS = 0xe14c000;
// The file starts 0x18 bytes into its page, which is why the map has a reserved region of that
// length just before it.
constexpr uint64_t LOADER_INITRD = HHDM + 0xe28b018;

struct Entry {
    // As wide as the Limine constants; answers() narrows the type to one byte when it writes the
    // entry.
    uint64_t base, len, type;
};

// The same guest's memory map as vornboot answers it, in Limine types.
constexpr Entry LIMINE_MAP[] = {
    {0x0, 0x1000, limine::MEMMAP_BOOTLOADER_RECLAIMABLE},
    {0x1000, 0x9f000, limine::MEMMAP_USABLE},
    {0x100000, 0x700000, limine::MEMMAP_USABLE},
    {0x800000, 0x8000, limine::MEMMAP_ACPI_NVS},
    {0x808000, 0x3000, limine::MEMMAP_USABLE},
    {0x80b000, 0x1000, limine::MEMMAP_ACPI_NVS},
    {0x80c000, 0x4000, limine::MEMMAP_USABLE},
    {0x810000, 0xf0000, limine::MEMMAP_ACPI_NVS},
    {0x900000, 0xc00000, limine::MEMMAP_BOOTLOADER_RECLAIMABLE},
    {0x1500000, 0xaa75000, limine::MEMMAP_USABLE},
    {0xbf75000, 0x20000, limine::MEMMAP_BOOTLOADER_RECLAIMABLE},
    {0xbf95000, 0x20e1000, limine::MEMMAP_USABLE},
    {0xe076000, 0xa9000, limine::MEMMAP_BOOTLOADER_RECLAIMABLE},
    {0xe11f000, 0x21000, limine::MEMMAP_EXECUTABLE_AND_MODULES},
    {0xe140000, 0x21000, limine::MEMMAP_BOOTLOADER_RECLAIMABLE},
    {0xe161000, 0x13f000, limine::MEMMAP_EXECUTABLE_AND_MODULES},
    {0xe2a0000, 0xc1b000, limine::MEMMAP_BOOTLOADER_RECLAIMABLE},
    {0xeebb000, 0xc1000, limine::MEMMAP_RESERVED_MAPPED},
    {0xef7c000, 0x971000, limine::MEMMAP_BOOTLOADER_RECLAIMABLE},
    {0xf8ed000, 0x200000, limine::MEMMAP_RESERVED_MAPPED},
    {0xfaed000, 0x80000, limine::MEMMAP_RESERVED},
    {0xfb6d000, 0x12000, limine::MEMMAP_ACPI_RECLAIMABLE},
    {0xfb7f000, 0x80000, limine::MEMMAP_ACPI_NVS},
    {0xfbff000, 0x201000, limine::MEMMAP_BOOTLOADER_RECLAIMABLE},
    {0xfe00000, 0xdb000, limine::MEMMAP_USABLE},
    {0xfedb000, 0x7d000, limine::MEMMAP_BOOTLOADER_RECLAIMABLE},
    {0xff58000, 0x20000, limine::MEMMAP_RESERVED_MAPPED},
    {0xff78000, 0x88000, limine::MEMMAP_ACPI_NVS},
};
// This and the initrd's address are the bases of the two executable-and-modules regions above and
// have to change along with them.
constexpr uint64_t LIMINE_KERNEL_PHYS = 0xe161000;
constexpr uint64_t LIMINE_INITRD = HHDM + 0xe11f000;

// Set once by main before the first seed is written; write() builds its paths from it.
std::string dir;

// Does not create directories: the one named after the fuzzer must exist already, or fopen fails
// and the program ends with status 1.
void write(const char* fuzzer, const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir + "/" + fuzzer + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    // fclose is checked as well because buffered bytes may reach the disk only then, and a full
    // disk would otherwise leave a short seed unnoticed.
    if (f == nullptr || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        fclose(f) != 0) {
        perror(path.c_str());
        exit(1);
    }
}

// strncpy fills the rest of the field with zeros, which keeps the seed's bytes the same on each
// run. A text of len bytes or more would be left without a terminator.
void putField(char* field, size_t len, const char* text) { strncpy(field, text, len); }

// --- Loader records -------------------------------------------------------------------

struct RecordShape {
    bool framebuffer = true;
    uint32_t regions = 0; // 0: the guest's map; more: that many made-up regions
    uint32_t modules = 1;
    uint32_t cpus = 1;
};

loader_abi::Handoff record(const RecordShape& shape) {
    loader_abi::Handoff h;
    // Must come first: the counts serve below as the index of the next free slot, and fields not
    // set here keep these defaults.
    loader_abi::initDefault(&h);
    h.hhdm_offset = HHDM;
    h.kernel_phys_base = LOADER_KERNEL_PHYS;
    h.kernel_virt_base = KERNEL_VIRT;
    h.rsdp = RSDP;
    if (shape.framebuffer) {
        h.has_framebuffer = 1;
        h.fb = {HHDM + FB_ADDR, FB_WIDTH, FB_HEIGHT, FB_PITCH, 32, 1, 0, {8, 16, 8, 8, 8, 0}, {}};
    }
    if (shape.regions == 0) {
        for (const Region& r : LOADER_MAP)
            h.regions[h.region_count++] = {r.base, r.len, r.kind, 0};
    } else {
        // Regions of 1 MiB laid end to end, so number 3 starts at 0x300000, with the kinds taken
        // in turn. The capacity of the table is not checked here; the caller's shape has to fit
        // it.
        for (uint32_t i = 0; i < shape.regions; ++i)
            h.regions[h.region_count++] = {uint64_t(i) << 20, 1u << 20,
                                           MemoryKind(i % (loader_abi::MEMORY_KIND_MAX + 1)), 0};
    }
    for (uint32_t i = 0; i < shape.modules; ++i) {
        loader_abi::Module& m = h.modules[h.module_count++];
        // Further modules are laid directly behind the first, 133120 bytes apart, without regions
        // of their own in the map.
        m.addr = LOADER_INITRD + i * INITRD_SIZE;
        m.size = INITRD_SIZE;
        putField(m.name, loader_abi::NAME_LEN, i == 0 ? "initrd" : "module");
        putField(m.path, loader_abi::PATH_LEN, "\\boot\\initrd.ustar");
    }
    // Processor 0 alone carries the bootstrap flag, so a shape without processors has no bootstrap
    // processor either.
    for (uint32_t i = 0; i < shape.cpus; ++i)
        h.cpus[h.cpu_count++] = {i, i == 0 ? loader_abi::FLAG_BSP : 0};
    putField(h.loader_name, loader_abi::NAME_LEN, "initvorn");
    putField(h.loader_version, loader_abi::VERSION_STRING_LEN, "1.0.0");
    return h;
}

// The fuzzer lays its input (after a first byte that says from where) over a
// default record, so a tail equal to the default record can be left off.
void writeRecord(const char* name, const RecordShape& shape) {
    const loader_abi::Handoff h = record(shape);
    loader_abi::Handoff blank;
    loader_abi::initDefault(&blank);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&h);
    const auto* plain = reinterpret_cast<const uint8_t*>(&blank);
    size_t used = sizeof h;
    // Only the equal tail goes. Equal bytes further in have to stay, because the fuzzer places the
    // input by offset. A record that equals the default would leave just the leading byte.
    while (used > 0 && bytes[used - 1] == plain[used - 1])
        --used;
    std::vector<uint8_t> seed{1}; // from the record's first byte
    seed.insert(seed.end(), bytes, bytes + used);
    write("fuzz_loader_record", name, seed);
}

// --- Boot-manager answers ---------------------------------------------------------

struct AnswerShape {
    // Clearing this only sets the refusal flag; the other answers are written all the same.
    bool granted = true;
    bool module = true;
    uint32_t cpus = 1;
    bool framebuffer = true;
};

// The writes form one unlabelled stream, so their order and widths are the format. The flag byte
// goes first, and the module and framebuffer parts are written only when their flags are set; a
// flag without its part would shift what follows.
std::vector<uint8_t> answers(const AnswerShape& shape) {
    using namespace limine_input;
    Writer w;
    uint8_t flags = FLAG_MP | FLAG_RSDP;
    if (!shape.granted)
        flags |= FLAG_REVISION_REFUSED;
    if (shape.module)
        flags |= FLAG_MODULES;
    if (shape.framebuffer)
        flags |= FLAG_FRAMEBUFFERS;
    w.byte(flags);
    w.byte(MORE_EXECUTABLE_ADDRESS | MORE_BOOTLOADER_INFO);
    w.u64(HHDM);
    // The count goes ahead of the entries and must equal the number that the loop writes.
    w.list(std::size(LIMINE_MAP));
    for (const Entry& e : LIMINE_MAP) {
        w.u64(e.base);
        w.u64(e.len);
        w.byte(static_cast<uint8_t>(e.type));
    }
    if (shape.module) {
        w.list(1);
        w.u64(LIMINE_INITRD);
        w.u64(INITRD_SIZE);
        w.text("/boot/initrd.ustar");
        w.text("initrd");
    }
    w.number(0, 4); // the bootstrap processor's local-APIC id
    w.list(shape.cpus);
    for (uint32_t i = 0; i < shape.cpus; ++i)
        w.number(i, 4);
    if (shape.framebuffer) {
        w.list(1);
        for (uint64_t v :
             {HHDM + FB_ADDR, uint64_t(FB_WIDTH), uint64_t(FB_HEIGHT), uint64_t(FB_PITCH)})
            w.u64(v);
        w.number(32, 2); // bpp
        w.byte(1);       // RGB
        for (uint8_t mask : {8, 16, 8, 8, 8, 0})
            w.byte(mask);
    }
    // Virtual here, while record() stores the physical address.
    w.u64(HHDM + RSDP);
    w.u64(0); // SMBIOS: none on this guest
    w.u64(0);
    w.u64(LIMINE_KERNEL_PHYS);
    w.u64(KERNEL_VIRT);
    w.text("vornboot");
    w.text("0.1.0");
    return w.bytes;
}

// fuzz_dynlink_lookup's input: objects of symbols by the pool's numbers
// (lookup_input.hpp) and flags, then names to ask.
using namespace lookup_input;

struct LookupSymbol {
    uint8_t name;
    uint8_t flags;
    uint16_t name_off = 0; // with PATCHED
};
struct LookupObject {
    uint16_t filler;
    std::vector<LookupSymbol> symbols;
};

std::vector<uint8_t> lookupInput(const std::vector<LookupObject>& objects,
                                 const std::vector<std::string>& asked) {
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(objects.size() - 1));
    for (const LookupObject& obj : objects) {
        out.push_back(static_cast<uint8_t>(obj.symbols.size()));
        out.push_back(static_cast<uint8_t>(obj.filler));
        out.push_back(static_cast<uint8_t>(obj.filler >> 8));
        for (const LookupSymbol& sym : obj.symbols) {
            out.push_back(sym.name);
            out.push_back(sym.flags);
            if (sym.flags & PATCHED) {
                out.push_back(static_cast<uint8_t>(sym.name_off));
                out.push_back(static_cast<uint8_t>(sym.name_off >> 8));
            }
        }
    }
    for (const std::string& name : asked) {
        out.push_back(static_cast<uint8_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
    }
    return out;
}

// The pool's names `first` to `last`, each with `flags`: as a program refers
// to them (RELOCATED) or a library defines them (DEFINED | RELOCATED).
LookupObject poolNames(uint16_t filler, uint8_t first, uint8_t last, uint8_t flags) {
    LookupObject obj{filler, {}};
    for (uint8_t n = first; n <= last; ++n)
        obj.symbols.push_back({n, flags});
    return obj;
}
LookupObject referring(uint16_t filler, uint8_t first, uint8_t last) {
    return poolNames(filler, first, last, RELOCATED);
}
LookupObject defining(uint16_t filler, uint8_t first, uint8_t last) {
    return poolNames(filler, first, last, DEFINED | RELOCATED);
}

void writeLookupSeeds() {
    const char* f = "fuzz_dynlink_lookup";
    // A program, its library and a second library that defines the same
    // names again: the first definitions win.
    write(
        f, "program-and-two-libraries",
        lookupInput({{0, {{DUP, DEFINED}, {PUTS, RELOCATED}, {MAIN, DEFINED}, {LEN15, RELOCATED}}},
                     {0, {{PUTS, DEFINED}, {LEN15, DEFINED}, {DUP, DEFINED | RELOCATED}}},
                     {0, {{PUTS, DEFINED}, {DUP, DEFINED}, {LEN16, DEFINED}}}},
                    {"puts", "dup", "absent", ""}));
    // Names around the heads' 8 and 16 bytes and the longest ones.
    write(f, "heads-and-long-names",
          lookupInput({referring(0, A, SUFFIX), defining(0, A, SUFFIX)},
                      {"sixteen_chars_xy_tail3", "fifteen_chars_y"}));
    // The names shifted against the page ends by fillers.
    write(f, "page-ends",
          lookupInput({referring(3000, LEN7, LEN17), defining(2990, LEN7, LEN17),
                       defining(2983, LEN7, LEN17), defining(2977, A, LEN17)},
                      {}));
    // Name offsets patched into another name, onto the filler and past the
    // string table.
    write(f, "patched-offsets",
          lookupInput({{40,
                        {{LEN16, DEFINED},
                         {LEN8, DEFINED | PATCHED, 3},
                         {DUP, DEFINED | PATCHED, 9},
                         {PUTS, DEFINED | RELOCATED | PATCHED, 0xffff},
                         {MAIN, RELOCATED | PATCHED, 0}}},
                       defining(0, DUP, LEN9)},
                      {"chars_xy", "ixteen_chars_xy"}));
    // Many short names of their own over six objects, some defined twice.
    std::vector<LookupObject> many;
    for (uint8_t k = 0; k < 6; ++k) {
        LookupObject obj{static_cast<uint16_t>(k * 500), {}};
        for (uint8_t i = 0; i < 32; ++i)
            obj.symbols.push_back({static_cast<uint8_t>(FIXED + (k * 37 + i * 5) % (256 - FIXED)),
                                   static_cast<uint8_t>(k % 2 == 0 ? RELOCATED : DEFINED)});
        many.push_back(obj);
    }
    write(f, "many-short-names", lookupInput(many, {"g20", "g255", "g"}));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: corpus_seeds DIR\n");
        return 2;
    }
    dir = argv[1];
    writeRecord("initvorn-256M", {});
    writeRecord("full-tables", {.regions = loader_abi::KERNEL_MAX_REGIONS,
                                .modules = loader_abi::MAX_MODULES,
                                .cpus = loader_abi::MAX_CPUS});
    writeRecord("too-many-regions",
                {.regions = loader_abi::KERNEL_MAX_REGIONS + 1, .modules = 0, .cpus = 0});

    write("fuzz_limine_collect", "vornboot-256M", answers({}));
    write("fuzz_limine_collect", "vornboot-256M-smp4-nofb",
          answers({.cpus = 4, .framebuffer = false}));
    write("fuzz_limine_collect", "vornboot-256M-smp12", answers({.cpus = 12}));
    write("fuzz_limine_collect", "vornboot-module-no", answers({.module = false}));
    write("fuzz_limine_collect", "vornboot-revision-5", answers({.granted = false}));
    writeLookupSeeds();
    return 0;
}
