#include "loader/handoff_fill.hpp"

#include "hal/cpu/x86.hpp"
#include "loader/files.hpp"
#include "loader/firmware.hpp"
#include "loader/serial.hpp"

namespace handoff_fill {

namespace {

// Copies a NUL-terminated literal into a NUL-padded field of `cap` bytes.
template <uint64_t N>
void putField(char* field, uint64_t cap, const char (&text)[N]) {
    static_assert(N >= 1);
    if (N - 1 > cap)
        serial::internalFault("文本字段过长");
    for (uint64_t i = 0; i < cap; ++i)
        field[i] = i < N - 1 ? text[i] : '\0';
}

// CPUID leaf 0xB (extended topology) and leaf 1 (Intel SDM vol. 2A, CPUID).
constexpr uint32_t LEAF_TOPOLOGY = 0xB;
constexpr uint32_t TOPOLOGY_LOGICAL_MASK = 0xFFFF; // EBX[15:0]: processors at this level

} // namespace

void setLoaderIdentity(Handoff* h) {
    putField(h->loader_name, loader_abi::NAME_LEN, LOADER_NAME);
    putField(h->loader_version, loader_abi::VERSION_STRING_LEN, LOADER_VERSION);
}

uint32_t bspLapicId() {
    // Leaf 0xB gives the full 32-bit x2APIC id where it exists; a processor
    // without it reports the 8-bit initial APIC id in leaf 1, EBX[31:24].
    if (x86::cpuid(0, 0).eax >= LEAF_TOPOLOGY) {
        x86::CpuidResult topo = x86::cpuid(LEAF_TOPOLOGY, 0);
        if ((topo.ebx & TOPOLOGY_LOGICAL_MASK) != 0)
            return topo.edx;
    }
    return x86::cpuid(1, 0).ebx >> 24;
}

bool addCpu(Handoff* h) {
    uint32_t id = bspLapicId();
    h->bsp_lapic_id = id;
    if (h->cpu_count >= loader_abi::MAX_CPUS)
        return false;
    h->cpus[h->cpu_count++] = loader_abi::Cpu{id, loader_abi::FLAG_BSP};
    return true;
}

bool addModule(Handoff* h, uint64_t addr, uint64_t size) {
    if (h->module_count >= loader_abi::MAX_MODULES)
        return false;
    loader_abi::Module& m = h->modules[h->module_count++];
    m.addr = addr;
    m.size = size;
    putField(m.name, loader_abi::NAME_LEN, INITRD_NAME);
    putField(m.path, loader_abi::PATH_LEN, INITRD_PATH);
    return true;
}

void findFramebuffer(Handoff* h) {
    efi::BootServices* bs = firmware::bootServices();
    if (bs == nullptr)
        return;
    efi::Handle handles[MAX_GOP_HANDLES] = {};
    uint64_t size = sizeof handles;
    if (efi::isError(bs->locate_handle(efi::LOCATE_BY_PROTOCOL, &efi::GRAPHICS_OUTPUT_PROTOCOL_GUID,
                                       nullptr, &size, handles)))
        return;
    if (size / sizeof(efi::Handle) == 0 || handles[0] == nullptr)
        return;
    auto* gop = static_cast<efi::GraphicsOutputProtocol*>(
        files::getProtocol(handles[0], efi::GRAPHICS_OUTPUT_PROTOCOL_GUID));
    if (gop == nullptr || gop->mode == nullptr || gop->mode->info == nullptr)
        return;
    const efi::GraphicsModeInfo& info = *gop->mode->info;
    if (info.horizontal_resolution == 0 || info.vertical_resolution == 0)
        return;
    uint64_t pitch = uint64_t(info.pixels_per_scan_line) * 4;
    if (pitch > 0xFFFFFFFFull)
        serial::internalFault("帧缓冲行距溢出");

    // Every mode is described as 32-bit pixels, red 16-23, green 8-15, blue 0-7.
    h->has_framebuffer = 1;
    h->fb = loader_abi::Framebuffer{};
    h->fb.addr = gop->mode->frame_buffer_base;
    h->fb.width = info.horizontal_resolution;
    h->fb.height = info.vertical_resolution;
    h->fb.pitch = uint32_t(pitch);
    h->fb.bpp = 32;
    h->fb.memory_model = 1;
    h->fb.red_mask_size = 8;
    h->fb.red_mask_shift = 16;
    h->fb.green_mask_size = 8;
    h->fb.green_mask_shift = 8;
    h->fb.blue_mask_size = 8;
    h->fb.blue_mask_shift = 0;
}

uint64_t findRsdp(const efi::SystemTable* st) {
    if (st == nullptr || st->configuration_table == nullptr)
        return 0;
    const efi::Guid& want = efi::ACPI_20_TABLE_GUID;
    for (uint64_t i = 0; i < st->number_of_table_entries; ++i) {
        const efi::ConfigurationTable& t = st->configuration_table[i];
        // Only the first three fields are compared.
        if (t.vendor_guid.data1 == want.data1 && t.vendor_guid.data2 == want.data2 &&
            t.vendor_guid.data3 == want.data3)
            return reinterpret_cast<uintptr_t>(t.vendor_table);
    }
    return 0;
}

} // namespace handoff_fill
