// The kernel's collection of the Limine boot manager's answers over hostile
// contents. The input describes the responses: which exist, their counts,
// entries, numbers and texts, and which list or entry pointers are absent.
// They are laid out in host memory, each structure, pointer array and text in
// an allocation of exactly its size (a read past any of them is an
// AddressSanitizer report), the kernel's request objects are pointed at them,
// and handoff::collect() runs. It must refuse exactly the answers it cannot
// represent, with the first error in its order, hand back facts that agree
// with the responses otherwise, and never write to them. The input's format
// is described in limine_input.hpp.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "boot/handoff/handoff.hpp"
#include "boot/limine/requests.hpp"
#include "tests/fuzz/limine_input.hpp"

namespace {

using bootfacts::MemoryKind;
using namespace limine_input;

void require(bool ok) {
    if (!ok)
        __builtin_trap();
}

// Every allocation the responses are made of, so that the kernel's reads can
// be compared against them and their bytes checked unchanged afterwards.
class Arena {
  public:
    template <class T>
    T* make(uint64_t n = 1) {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        blocks_.push_back({std::make_unique<uint8_t[]>(n * sizeof(T)), n * sizeof(T)});
        return reinterpret_cast<T*>(blocks_.back().bytes.get());
    }
    // A NUL-terminated text from the input, or absent.
    const char* text(Reader& in) {
        const uint8_t len = in.byte();
        if (len == TEXT_ABSENT)
            return nullptr;
        char* s = make<char>(len + 1u);
        for (unsigned i = 0; i < len; ++i)
            s[i] = static_cast<char>(in.byte());
        return s;
    }
    std::vector<uint8_t> snapshot() const {
        std::vector<uint8_t> all;
        for (const Block& b : blocks_)
            all.insert(all.end(), b.bytes.get(), b.bytes.get() + b.size);
        return all;
    }

  private:
    struct Block {
        std::unique_ptr<uint8_t[]> bytes;
        uint64_t size;
    };
    std::vector<Block> blocks_;
};

// A list as the protocol has it: a count and an array of pointers to entries.
// Entries are made only up to `room` (the kernel's limit): a count beyond it
// must be refused before any entry is read.
template <class T>
struct List {
    uint64_t count = 0;
    T** entries = nullptr;
    bool malformed = false; // an absent list or entry pointer that matters
};

template <class T, class Fill>
List<T> readList(Reader& in, Arena& arena, uint64_t room, Fill fill) {
    List<T> list;
    list.count = in.count();
    const uint8_t faults = in.byte();
    const uint64_t absent = (faults & FAULT_ENTRY) && list.count > 0 ? in.byte() % list.count : 0;
    if (faults & FAULT_LIST) {
        list.malformed = list.count > 0;
        return list;
    }
    const uint64_t made = list.count < room ? list.count : room;
    list.entries = arena.make<T*>(made);
    for (uint64_t i = 0; i < made; ++i) {
        if ((faults & FAULT_ENTRY) && i == absent) {
            list.malformed = true;
            continue;
        }
        list.entries[i] = arena.make<T>();
        fill(in, *list.entries[i]);
    }
    return list;
}

// What one input describes, and where its parts were put.
struct Boot {
    bool granted, has_hhdm, has_memmap, has_modules, has_mp, has_fbs;
    limine::HhdmResponse* hhdm = nullptr;
    List<limine::MemmapEntry> memmap;
    List<limine::File> modules;
    List<limine::MpInfo> cpus;
    List<limine::Framebuffer> fbs;
    limine::MpResponse* mp = nullptr;
    limine::BootloaderInfoResponse* info = nullptr;
};

Boot lay(Reader& in, Arena& arena) {
    namespace r = requests;
    r::reset();
    const uint8_t flags = in.byte();
    const uint8_t more = in.byte();
    Boot b{};
    b.granted = !(flags & FLAG_REVISION_REFUSED);
    b.has_hhdm = !(flags & FLAG_NO_HHDM);
    b.has_memmap = !(flags & FLAG_NO_MEMMAP);
    b.has_modules = flags & FLAG_MODULES;
    b.has_mp = flags & FLAG_MP;
    b.has_fbs = flags & FLAG_FRAMEBUFFERS;
    if (b.granted) {
        r::base_revision_tag[1] = r::BASE_REVISION;
        r::base_revision_tag[2] = 0;
    }

    b.hhdm = arena.make<limine::HhdmResponse>();
    b.hhdm->offset = in.u64();
    if (b.has_hhdm)
        r::hhdm_request.response = b.hhdm;

    b.memmap = readList<limine::MemmapEntry>(in, arena, handoff::MAX_MEMMAP,
                                             [](Reader& in, limine::MemmapEntry& e) {
                                                 e.base = in.u64();
                                                 e.length = in.u64();
                                                 e.type = in.byte();
                                             });
    auto* memmap = arena.make<limine::MemmapResponse>();
    *memmap = {0, b.memmap.count, b.memmap.entries};
    if (b.has_memmap)
        r::memmap_request.response = memmap;

    if (b.has_modules) {
        b.modules = readList<limine::File>(in, arena, handoff::MAX_MODULES,
                                           [&arena](Reader& in, limine::File& f) {
                                               f.address = in.u64();
                                               f.size = in.u64();
                                               f.path = arena.text(in);
                                               f.string = arena.text(in);
                                           });
        auto* response = arena.make<limine::ModuleResponse>();
        *response = {0, b.modules.count, b.modules.entries};
        r::module_request.response = response;
    }

    if (b.has_mp) {
        const auto bsp = static_cast<uint32_t>(in.number(4));
        b.cpus = readList<limine::MpInfo>(in, arena, handoff::MAX_CPUS,
                                          [](Reader& in, limine::MpInfo& info) {
                                              info.lapic_id = static_cast<uint32_t>(in.number(4));
                                          });
        b.mp = arena.make<limine::MpResponse>();
        *b.mp = {0, 0, bsp, b.cpus.count, b.cpus.entries};
        r::mp_request.response = b.mp;
    }

    if (b.has_fbs) {
        // Only the first framebuffer is read; a second one rarely matters.
        b.fbs = readList<limine::Framebuffer>(in, arena, 2, [](Reader& in, limine::Framebuffer& f) {
            f.address = in.u64();
            f.width = in.u64();
            f.height = in.u64();
            f.pitch = in.u64();
            f.bpp = static_cast<uint16_t>(in.number(2));
            f.memory_model = in.byte();
            f.masks = {in.byte(), in.byte(), in.byte(), in.byte(), in.byte(), in.byte()};
        });
        auto* response = arena.make<limine::FramebufferResponse>();
        *response = {0, b.fbs.count, b.fbs.entries};
        r::framebuffer_request.response = response;
    }

    auto* rsdp = arena.make<limine::RsdpResponse>();
    rsdp->address = in.u64();
    if (flags & FLAG_RSDP)
        r::rsdp_request.response = rsdp;
    auto* smbios = arena.make<limine::SmbiosResponse>();
    smbios->entry_32 = in.u64();
    smbios->entry_64 = in.u64();
    if (flags & FLAG_SMBIOS)
        r::smbios_request.response = smbios;
    auto* exe = arena.make<limine::ExecutableAddressResponse>();
    exe->physical_base = in.u64();
    exe->virtual_base = in.u64();
    if (more & MORE_EXECUTABLE_ADDRESS)
        r::executable_address_request.response = exe;
    b.info = arena.make<limine::BootloaderInfoResponse>();
    b.info->name = arena.text(in);
    b.info->version = arena.text(in);
    if (more & MORE_BOOTLOADER_INFO)
        r::bootloader_info_request.response = b.info;
    return b;
}

bool wraps(const limine::MemmapEntry* e) {
    uint64_t end;
    return __builtin_add_overflow(e->base, e->length, &end);
}

bool above32(uint64_t v) { return v > 0xFFFFFFFFu; }

// The first answer the kernel cannot represent, in the order it collects.
std::optional<Error> expectedRefusal(const Boot& b) {
    if (!b.granted)
        return Error::BaseRevisionUnsupported;
    if (!b.has_hhdm)
        return Error::MissingHhdm;
    if (!b.has_memmap)
        return Error::MissingMemmap;
    if (b.memmap.count > handoff::MAX_MEMMAP)
        return Error::MemmapOverflow;
    if (b.memmap.malformed)
        return Error::MalformedBootData;
    for (uint64_t i = 0; i < b.memmap.count; ++i)
        if (wraps(b.memmap.entries[i]))
            return Error::MalformedBootData;
    if (b.has_modules && b.modules.count > handoff::MAX_MODULES)
        return Error::ModuleOverflow;
    if (b.has_modules && b.modules.malformed)
        return Error::MalformedBootData;
    if (b.has_mp && b.cpus.count > handoff::MAX_CPUS)
        return Error::CpuOverflow;
    if (b.has_mp && b.cpus.malformed)
        return Error::MalformedBootData;
    if (b.has_fbs && b.fbs.count > 0) {
        const limine::Framebuffer* f = b.fbs.entries ? b.fbs.entries[0] : nullptr;
        if (f == nullptr || above32(f->width) || above32(f->height) || above32(f->pitch))
            return Error::MalformedBootData;
    }
    return std::nullopt;
}

// A text of the facts is the whole NUL-terminated text it came from.
void requireText(Text t, const char* from) {
    require(from != nullptr && t.ptr == from && t.len == strlen(from));
}

void requireAgrees(const Boot& b, const bootfacts::BootFacts& f) {
    require(f.hhdm_offset == b.hhdm->offset);
    require(f.memmap.size() == b.memmap.count);
    uint64_t pages = 0;
    for (uint64_t i = 0; i < b.memmap.count; ++i) {
        const limine::MemmapEntry& e = *b.memmap.entries[i];
        const bootfacts::MemoryRegion& r = f.memmap[i];
        require(r.base == e.base && r.len == e.length && r.end() >= r.base);
        require(static_cast<uint8_t>(r.kind) <= loader_abi::MEMORY_KIND_MAX);
        require(e.type <= limine::MEMMAP_RESERVED_MAPPED || r.kind == MemoryKind::reserved);
        pages += r.len / PAGE_SIZE;
    }
    uint64_t counted = 0;
    for (uint8_t k = 0; k <= loader_abi::MEMORY_KIND_MAX; ++k)
        counted += f.pagesOf(static_cast<MemoryKind>(k));
    require(counted == pages);

    require(f.modules.size() == (b.has_modules ? b.modules.count : 0));
    for (uint64_t i = 0; i < f.modules.size(); ++i) {
        const limine::File& file = *b.modules.entries[i];
        const bootfacts::Module& m = f.modules[i];
        require(m.addr == file.address && m.size == file.size);
        if (file.path != nullptr)
            requireText(m.path, file.path);
        else
            require(m.path.len == 0);
        if (file.string != nullptr)
            requireText(m.name, file.string);
        else
            require(m.name.ptr == m.path.ptr && m.name.len == m.path.len);
    }

    require(f.cpus.size() == (b.has_mp ? b.cpus.count : 0));
    for (uint64_t i = 0; i < f.cpus.size(); ++i) {
        const uint32_t id = b.cpus.entries[i]->lapic_id;
        require(f.cpus[i].lapic_id == id && f.cpus[i].is_bsp == (id == b.mp->bsp_lapic_id));
    }
    require(f.bsp_lapic_id == (b.has_mp ? b.mp->bsp_lapic_id : 0));

    const bool has_fb = b.has_fbs && b.fbs.count > 0;
    require(f.framebuffer.has_value() == has_fb);
    if (has_fb) {
        const limine::Framebuffer& fb = *b.fbs.entries[0];
        const auto& got = *f.framebuffer;
        require(got.addr == fb.address && got.width == fb.width && got.height == fb.height &&
                got.pitch == fb.pitch && got.bpp == fb.bpp && got.memory_model == fb.memory_model &&
                got.masks == fb.masks);
    }

    const bool has_info = requests::bootloader_info_request.response != nullptr;
    for (auto [text, from] : {std::pair{f.bootloader_name, b.info->name},
                              std::pair{f.bootloader_version, b.info->version}}) {
        if (has_info && from != nullptr)
            requireText(text, from);
        else
            require(text == Text("unknown"));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{{data, size}};
    Arena arena;
    const Boot boot = lay(in, arena);
    const std::vector<uint8_t> before = arena.snapshot();

    const auto collected = handoff::collect();

    require(arena.snapshot() == before);
    const std::optional<Error> refusal = expectedRefusal(boot);
    if (!collected.ok()) {
        require(refusal && collected.error() == *refusal);
        return 0;
    }
    require(!refusal);
    requireAgrees(boot, collected.value());
    return 0;
}
