#include "loader/main.hpp"

#include "efi/alloc.hpp"
#include "efi/files.hpp"
#include "efi/firmware.hpp"
#include "efi/gop.hpp"
#include "efi/kernel_image.hpp"
#include "efi/memmap.hpp"
#include "efi/pagetables.hpp"
#include "efi/serial.hpp"
#include "hal/cpu/x86.hpp"
#include "loader/handoff_fill.hpp"
#include "loader/regions.hpp"
#include "messages.hpp"

namespace loader {

using serial::fatal;
using serial::serialPuts;

namespace {

constexpr uint64_t HANDOFF_PAGES = 4;

// What the stages pass on to each other.
struct Boot {
    efi::Block kernel_file;
    efi::Block initrd;
    kernel_image::KernelPlan plan;
    loader_abi::Handoff* handoff = nullptr;
    uint64_t handoff_phys = 0;
    memmap::MemoryMapView map;
    uint64_t map_capacity = 0;
    pagetables::PageTableBuilder tables;
};

// Step 2: the boot volume and both files.
void readFiles(Boot& boot) {
    efi::FileProtocol* root = files::openBootVolume();
    // Both files are read before either is examined; the root stays open.
    boot.kernel_file = files::loadFile(root, KERNEL_PATH);
    boot.initrd = files::loadFile(root, INITRD_PATH);
}

// Step 3: check the kernel and copy it to its landing area.
void placeKernel(Boot& boot) {
    boot.plan = kernel_image::place(reinterpret_cast<const uint8_t*>(boot.kernel_file.addr),
                                    boot.kernel_file.len);
    serial::print("[initvorn] 内核入口={h} 段={} 映像={} 字节，落点={h} → {h}\r\n", boot.plan.entry,
                  boot.plan.segment_count, boot.plan.image_size, boot.plan.phys_base,
                  boot.plan.virt_base);
}

// Step 4: the record with its fixed fields, the processor and the ramdisk.
void createHandoff(Boot& boot) {
    auto block = alloc::allocPages(HANDOFF_PAGES);
    if (!block)
        fatal(msg::FATAL_HANDOFF_ALLOC);
    boot.handoff_phys = block->addr;
    boot.handoff = reinterpret_cast<loader_abi::Handoff*>(block->addr);
    loader_abi::initDefault(boot.handoff);
    handoff_fill::setLoaderIdentity(boot.handoff);
    boot.handoff->hhdm_offset = pagetables::HHDM_OFFSET;
    boot.handoff->kernel_phys_base = boot.plan.phys_base;
    boot.handoff->kernel_virt_base = boot.plan.virt_base;

    if (!handoff_fill::addCpu(boot.handoff))
        fatal(msg::FATAL_CPU_TABLE);
    uint64_t initrd_virt =
        serial::checkedAdd(pagetables::HHDM_OFFSET, boot.initrd.addr, "内存盘直接映射地址溢出");
    if (!handoff_fill::addModule(boot.handoff, initrd_virt, boot.initrd.len))
        fatal(msg::FATAL_MODULE_TABLE);
}

// Step 5: the first memory-map reading, framebuffer and ACPI.
void firstMemoryMap(Boot& boot) {
    const memmap::FirstReading first = memmap::readFirstMemoryMap();
    boot.map = first.map;
    boot.map_capacity = first.capacity;
    const auto fb = gop::findFramebuffer();
    if (fb) {
        boot.handoff->has_framebuffer = 1;
        boot.handoff->fb = *fb;
    }
    boot.handoff->rsdp = firmware::findRsdp(firmware::systemTable());
}

// Step 6: the page tables, from the first-pass map.
void buildPageTables(Boot& boot) {
    pagetables::KernelSpace space;
    space.kernel = boot.plan;
    if (boot.handoff->has_framebuffer != 0)
        space.framebuffer = &boot.handoff->fb;
    boot.tables = pagetables::build(boot.map, space);
}

// Within step 7, and again in step 8 each time the firmware refuses the map
// key: the handoff's regions from the latest reading, replacing any built from
// an earlier one. Calls no firmware service.
void fillRegions(Boot& boot) {
    regions::clearRegions(boot.handoff);
    if (!regions::addRegionsFromMap(boot.handoff, boot.map))
        fatal(msg::FATAL_REGION_TABLE);
    regions::mergeRegions(boot.handoff);
    if (!regions::ownRangesClear(boot.handoff))
        fatal(msg::FATAL_OWN_PAGES);
}

// Step 7: the second reading becomes the regions. From here to
// ExitBootServices nothing calls the firmware, so the map key stays valid.
void buildRegions(Boot& boot) {
    auto map = memmap::readMemoryMap(boot.map.buffer, boot.map_capacity);
    if (!map)
        fatal(msg::FATAL_MEMMAP_SECOND);
    boot.map = *map;
    serial::print("[initvorn] 第二轮内存图 段数={}\r\n", boot.map.count);

    using loader_abi::MemoryKind;
    if (boot.plan.image_size != 0 &&
        !regions::addCarve(boot.plan.phys_base, boot.plan.image_size, MemoryKind::kernel_image))
        fatal(msg::FATAL_CARVE_TABLE);
    if (boot.initrd.len != 0 &&
        !regions::addCarve(boot.initrd.addr, boot.initrd.len, MemoryKind::kernel_image))
        fatal(msg::FATAL_CARVE_TABLE);
    serial::print("[initvorn] 切割区间={}\r\n", regions::carveCount());

    fillRegions(boot);

    serial::print("[initvorn] 内存区={} 自己占页={} RSDP={h} 帧缓冲={}\r\n",
                  boot.handoff->region_count, alloc::ownRangeCount(), boot.handoff->rsdp,
                  boot.handoff->has_framebuffer);
}

// Leaving the boot services: when the firmware refuses the map key as stale,
// the regions are rebuilt from the new reading before the next attempt. Nothing in between
// allocates or calls the firmware otherwise; a stop writes COM1 directly,
// never the firmware's console.
void leaveBootServices(Boot& boot) {
    memmap::exitBootServices(
        boot.map, boot.map_capacity, [](void* b) { fillRegions(*static_cast<Boot*>(b)); }, &boot);
}

// Step 8: leave the boot services and jump to the kernel.
[[noreturn]] void enterKernel(Boot& boot) {
    uint64_t handoff_virt = pagetables::HHDM_OFFSET + boot.handoff_phys;
    serial::print(msg::LOADER_HANDOFF, handoff_virt);
    leaveBootServices(boot);
    // The kernel expects to start with interrupts off and installs its own
    // interrupt table only later; the firmware may have left them on.
    x86::cli();
    x86::enterKernel(boot.tables.root, boot.plan.entry, handoff_virt);
}

} // namespace

void run(efi::Handle image, efi::SystemTable* system_table) {
    // Step 1: the firmware's two values, the serial line and the greeting.
    firmware::setGlobals(image, system_table);
    serial::serialInit();
    serialPuts("\r\n");
    serial::print(msg::LOADER_STARTED);
    Boot boot;
    readFiles(boot);
    placeKernel(boot);
    createHandoff(boot);
    firstMemoryMap(boot);
    buildPageTables(boot);
    buildRegions(boot);
    enterKernel(boot);
}

void reset() {
    firmware::reset();
    alloc::reset();
    regions::reset();
}

} // namespace loader
