/*
 * Turns either the loader's record or the Limine responses into one BootFacts value.
 * collectFromLoader has judgeRecord vet the record before copying from it; an empty optional from
 * it is a success that tells the caller to try collect instead. collect reads the responses one
 * after another and returns at the first error. Both paths fill the same static arrays and hand
 * out spans over them, so a new collection changes what an earlier BootFacts shows.
 */
#include "boot/handoff/handoff.hpp"

#include "boot/limine/requests.hpp"
#include "lib/check.hpp"

namespace handoff {

using bootfacts::BootFacts;
using bootfacts::CpuInfo;
using bootfacts::MemoryKind;
using bootfacts::MemoryRegion;
using bootfacts::Module;

// collectFromLoader fills module_buf without a bound of its own, trusting the record's limit of 4
// to fit the 16 slots here. The region and processor limits need no such check, being defined from
// the loader's constants.
static_assert(loader_abi::MAX_MODULES <= MAX_MODULES);

namespace {

// Refilled on every collection; a BootFacts value refers into them. Entries
// beyond the current counts keep stale contents: nothing reads them.
MemoryRegion memmap_buf[MAX_MEMMAP];
Module module_buf[MAX_MODULES];
CpuInfo cpu_buf[MAX_CPUS];

constexpr Text UNKNOWN = "unknown";

// True when base + len does not fit in 64 bits. A region ending exactly at 2^64 counts as
// wrapping: base 0xFFFFFFFFFFFFF000 with len 0x1000 sums to 0, while len 0xFFF still passes.
bool wrapsAround(uint64_t base, uint64_t len) {
    uint64_t end;
    return __builtin_add_overflow(base, len, &end);
}

// What the kernel makes of the record at `arg`.
enum class Verdict {
    none,            // no record the kernel takes: the boot manager's answers are tried
    accepted,        // a record to take the facts from
    memmap_overflow, // in order but for listing more regions than the kernel holds
};

// The checks run in this order so that nothing beyond the header is read
// before magic, version and size have shown that a whole record is there.
// Region checks stop at the array's end: a count past it is judged last, so a
// record that is wrong only there is told apart from one that is no record.
Verdict judgeRecord(uint64_t arg) {
    if (arg == 0)
        return Verdict::none;
    // Handoff is declared with 8-byte alignment, and reading it through a misaligned pointer would
    // be undefined behaviour.
    if (arg % alignof(loader_abi::Handoff) != 0)
        return Verdict::none;
    const auto* h = reinterpret_cast<const loader_abi::Handoff*>(arg);
    if (h->magic != loader_abi::MAGIC || h->version != loader_abi::VERSION ||
        h->size != loader_abi::HANDOFF_SIZE)
        return Verdict::none;
    // With a count of 300, the first 256 regions are checked. A bad kind among them still gives
    // none; only if they pass does the count give memmap_overflow.
    const uint32_t listed = h->region_count < loader_abi::KERNEL_MAX_REGIONS
                                ? h->region_count
                                : loader_abi::KERNEL_MAX_REGIONS;
    // The kind is compared as a plain number because the record's memory can hold a value that
    // names no enumerator, and collectFromLoader copies it unchanged.
    for (uint32_t i = 0; i < listed; ++i)
        if (static_cast<uint32_t>(h->regions[i].kind) > loader_abi::MEMORY_KIND_MAX)
            return Verdict::none;
    // This count and the processor count are loop bounds in collectFromLoader, so they must be
    // within the array sizes before a record is accepted.
    if (h->module_count > loader_abi::MAX_MODULES)
        return Verdict::none;
    if (h->cpu_count > loader_abi::MAX_CPUS)
        return Verdict::none;
    // A region whose end is not a 64-bit number cannot be described by
    // MemoryRegion::end; such a record is refused like any other bad one.
    for (uint32_t i = 0; i < listed; ++i)
        if (wrapsAround(h->regions[i].base, h->regions[i].len))
            return Verdict::none;
    // Exactly 256 regions are accepted; 257 are not.
    if (h->region_count > loader_abi::KERNEL_MAX_REGIONS)
        return Verdict::memmap_overflow;
    return Verdict::accepted;
}

Text textOrUnknown(const char* s) { return s != nullptr ? cstrText(s) : UNKNOWN; }

} // namespace

// --- Loader path -------------------------------------------------------------------

Result<std::optional<BootFacts>> collectFromLoader(uint64_t loader_arg) {
    // Past this switch the record is known to be accepted, so the loops below use its counts
    // without checking them again.
    switch (judgeRecord(loader_arg)) {
    case Verdict::none:
        return std::optional<BootFacts>();
    case Verdict::memmap_overflow:
        return Error::MemmapOverflow;
    case Verdict::accepted:
        break;
    }
    const auto* h = reinterpret_cast<const loader_abi::Handoff*>(loader_arg);

    for (uint32_t i = 0; i < h->region_count; ++i) {
        const auto& r = h->regions[i];
        memmap_buf[i] = {r.base, r.len, r.kind};
    }
    for (uint32_t i = 0; i < h->module_count; ++i) {
        const auto& m = h->modules[i];
        module_buf[i] = {fieldSlice(m.name, loader_abi::NAME_LEN), m.addr, m.size,
                         fieldSlice(m.path, loader_abi::PATH_LEN)};
    }
    // Only the BSP bit is looked at; other flag bits are ignored. The record's separate
    // bsp_lapic_id is passed on below without being compared with these flags.
    for (uint32_t i = 0; i < h->cpu_count; ++i)
        cpu_buf[i] = {h->cpus[i].lapic_id, (h->cpus[i].flags & loader_abi::FLAG_BSP) != 0};

    BootFacts facts;
    facts.hhdm_offset = h->hhdm_offset;
    facts.memmap = {memmap_buf, h->region_count};
    // Any nonzero value means present. Otherwise the optional stays empty and the contents of fb
    // are not looked at.
    if (h->has_framebuffer != 0)
        facts.framebuffer = h->fb;
    facts.rsdp = h->rsdp;
    facts.smbios = h->smbios;
    facts.modules = {module_buf, h->module_count};
    facts.cpus = {cpu_buf, h->cpu_count};
    facts.kernel_phys_base = h->kernel_phys_base;
    facts.kernel_virt_base = h->kernel_virt_base;
    facts.bootloader_name = fieldSlice(h->loader_name, loader_abi::NAME_LEN);
    facts.bootloader_version = fieldSlice(h->loader_version, loader_abi::VERSION_STRING_LEN);
    facts.bsp_lapic_id = h->bsp_lapic_id;
    return std::optional<BootFacts>(facts);
}

// --- Limine path -------------------------------------------------------------------

MemoryKind translateKind(uint64_t limine_type) {
    // The two numberings differ, so a cast would not do: Limine's 1 is reserved, while the
    // kernel's 1 is bootloader_reclaim.
    switch (limine_type) {
    case limine::MEMMAP_USABLE:
        return MemoryKind::usable;
    case limine::MEMMAP_RESERVED:
        return MemoryKind::reserved;
    case limine::MEMMAP_ACPI_RECLAIMABLE:
        return MemoryKind::acpi_reclaim;
    case limine::MEMMAP_ACPI_NVS:
        return MemoryKind::acpi_nvs;
    case limine::MEMMAP_BAD_MEMORY:
        return MemoryKind::bad;
    case limine::MEMMAP_BOOTLOADER_RECLAIMABLE:
        return MemoryKind::bootloader_reclaim;
    case limine::MEMMAP_EXECUTABLE_AND_MODULES:
        return MemoryKind::kernel_image;
    case limine::MEMMAP_FRAMEBUFFER:
        return MemoryKind::mmio;
    case limine::MEMMAP_RESERVED_MAPPED:
        return MemoryKind::reserved_mapped;
    default:
        // A type newer than this kernel: never hand it out.
        return MemoryKind::reserved;
    }
}

// The count is checked before the first write, since it bounds the writes into memmap_buf. With a
// count of 0 the entries pointer is not examined and the span is empty. An error midway leaves the
// slots before it already overwritten.
Result<std::span<const MemoryRegion>> collectMemmap(const limine::MemmapResponse& response) {
    const uint64_t count = response.entry_count;
    if (count > MAX_MEMMAP)
        return Error::MemmapOverflow;
    if (count > 0 && response.entries == nullptr)
        return Error::MalformedBootData;
    for (uint64_t i = 0; i < count; ++i) {
        const limine::MemmapEntry* e = response.entries[i];
        // The null test must come first, as the wrap test reads through the pointer.
        if (e == nullptr || wrapsAround(e->base, e->length))
            return Error::MalformedBootData;
        memmap_buf[i] = {e->base, e->length, translateKind(e->type)};
    }
    return std::span<const MemoryRegion>(memmap_buf, count);
}

Result<std::span<const Module>> collectModules(const limine::ModuleResponse* response) {
    if (response == nullptr)
        return std::span<const Module>();
    const uint64_t count = response->module_count;
    if (count > MAX_MODULES)
        return Error::ModuleOverflow;
    if (count > 0 && response->modules == nullptr)
        return Error::MalformedBootData;
    for (uint64_t i = 0; i < count; ++i) {
        const limine::File* f = response->modules[i];
        if (f == nullptr)
            return Error::MalformedBootData;
        const Text path = cstrText(f->path);
        // The module's string serves as its name, and the path stands in when the string pointer
        // is null. An empty string that is not null is kept as the name.
        const Text name = f->string != nullptr ? cstrText(f->string) : path;
        module_buf[i] = {name, f->address, f->size, path};
    }
    return std::span<const Module>(module_buf, count);
}

// Follows the same order as collectModules: absent response, count limit, array pointer, then each
// entry.
Result<std::span<const CpuInfo>> collectCpus(const limine::MpResponse* response) {
    if (response == nullptr)
        return std::span<const CpuInfo>();
    const uint64_t count = response->cpu_count;
    if (count > MAX_CPUS)
        return Error::CpuOverflow;
    if (count > 0 && response->cpus == nullptr)
        return Error::MalformedBootData;
    for (uint64_t i = 0; i < count; ++i) {
        const limine::MpInfo* info = response->cpus[i];
        if (info == nullptr)
            return Error::MalformedBootData;
        // Limine entries carry no bootstrap flag, so the processor is recognised by comparing its
        // LAPIC id with the one in the response.
        cpu_buf[i] = {info->lapic_id, info->lapic_id == response->bsp_lapic_id};
    }
    return std::span<const CpuInfo>(cpu_buf, count);
}

Result<bootfacts::Framebuffer> fromLimineFramebuffer(const limine::Framebuffer& fb) {
    constexpr uint64_t U32_MAX = 0xFFFFFFFFu;
    // The casts below would drop the high half: a width of 0x100000000 would become 0. The value
    // 0xFFFFFFFF still fits and is accepted.
    if (fb.width > U32_MAX || fb.height > U32_MAX || fb.pitch > U32_MAX)
        return Error::MalformedBootData;
    bootfacts::Framebuffer out{
        .addr = fb.address,
        .width = static_cast<uint32_t>(fb.width),
        .height = static_cast<uint32_t>(fb.height),
        .pitch = static_cast<uint32_t>(fb.pitch),
        .bpp = fb.bpp,
        .memory_model = fb.memory_model,
        .masks = fb.masks,
    };
    return out;
}

Result<BootFacts> collect() {
    // Tested before any response is read, because the response layouts are only agreed on for the
    // base revision that was asked for.
    if (!requests::baseRevisionSupported())
        return Error::BaseRevisionUnsupported;
    const limine::HhdmResponse* hhdm = requests::hhdm_request.response;
    if (hhdm == nullptr)
        return Error::MissingHhdm;
    const limine::MemmapResponse* memmap = requests::memmap_request.response;
    if (memmap == nullptr)
        return Error::MissingMemmap;

    BootFacts facts;
    facts.hhdm_offset = hhdm->offset;

    // The direct-map offset and the memory map are required. Of the rest, an absent response is no
    // error and leaves an empty list or a default value, but a malformed module, processor or
    // framebuffer response still fails the collection.
    auto regions = collectMemmap(*memmap);
    if (!regions.ok())
        return regions.error();
    facts.memmap = regions.value();

    auto modules = collectModules(requests::module_request.response);
    if (!modules.ok())
        return modules.error();
    facts.modules = modules.value();

    // Kept in a local because the bootstrap processor's id is taken from it again at the end.
    const limine::MpResponse* mp = requests::mp_request.response;
    auto cpus = collectCpus(mp);
    if (!cpus.ok())
        return cpus.error();
    facts.cpus = cpus.value();

    const limine::FramebufferResponse* fbs = requests::framebuffer_request.response;
    // Only the first framebuffer is used; further ones are ignored.
    if (fbs != nullptr && fbs->framebuffer_count > 0) {
        if (fbs->framebuffers == nullptr || fbs->framebuffers[0] == nullptr)
            return Error::MalformedBootData;
        auto fb = fromLimineFramebuffer(*fbs->framebuffers[0]);
        if (!fb.ok())
            return fb.error();
        facts.framebuffer = fb.value();
    }

    if (const limine::RsdpResponse* rsdp = requests::rsdp_request.response)
        facts.rsdp = rsdp->address;
    // The 64-bit entry point is preferred. If both are 0 the result is 0, the same as without a
    // response.
    if (const limine::SmbiosResponse* smbios = requests::smbios_request.response)
        facts.smbios = smbios->entry_64 != 0 ? smbios->entry_64 : smbios->entry_32;
    if (const limine::ExecutableAddressResponse* exe =
            requests::executable_address_request.response) {
        facts.kernel_phys_base = exe->physical_base;
        facts.kernel_virt_base = exe->virtual_base;
    }

    // Set before the response is looked at, so a missing response and a null string inside one
    // both end up as "unknown".
    facts.bootloader_name = UNKNOWN;
    facts.bootloader_version = UNKNOWN;
    if (const limine::BootloaderInfoResponse* info = requests::bootloader_info_request.response) {
        facts.bootloader_name = textOrUnknown(info->name);
        facts.bootloader_version = textOrUnknown(info->version);
    }

    // Without a processor response this is 0, which can also be a real LAPIC id; an empty cpus
    // list tells the two apart.
    facts.bsp_lapic_id = mp != nullptr ? mp->bsp_lapic_id : 0;
    return facts;
}

} // namespace handoff
