#include "bootmgr/main.hpp"

#include "bootmgr/answer.hpp"
#include "bootmgr/aps.hpp"
#include "bootmgr/handover.hpp"
#include "bootmgr/madt.hpp"
#include "bootmgr/protocol.hpp"
#include "efi/alloc.hpp"
#include "efi/files.hpp"
#include "efi/firmware.hpp"
#include "efi/gop.hpp"
#include "efi/kernel_image.hpp"
#include "efi/memmap.hpp"
#include "efi/pagetables.hpp"
#include "efi/serial.hpp"
#include "hal/cpu/nx.hpp"
#include "hal/cpu/x86.hpp"
#include "hal/intr/lapic_boot.hpp"
#include "messages.hpp"

namespace bootmgr {

using serial::fatal;

namespace {

constexpr uint64_t BELOW_4G = 0xFFFFFFFFull;
// A start-up command names its page by an 8-bit page number, so the other processors can only
// begin below 1 MiB.
constexpr uint64_t BELOW_1M = 0xFFFFFull;
constexpr uint64_t PAGE_MASK = PAGE_SIZE - 1;
// One carve for the kernel image and one for the ramdisk. Another loader step that adds a carve
// must raise this, as it sizes both the array and the reserve for map entries.
constexpr uint64_t MAX_CARVES = 2;

struct Boot {
    efi::FileProtocol* root = nullptr;
    protocol::Config config;
    efi::Block kernel_file;
    kernel_image::KernelPlan plan;
    efi::Block module;                                  // page-aligned copy of the ramdisk
    std::optional<loader_abi::Framebuffer> framebuffer; // address physical until mapped
    protocol::ScanResult scan;
    uint64_t revision = 0;
    answer::Arena arena;
    answer::Facts facts;
    answer::Answers answers;
    memmap::MemoryMapView map;
    uint64_t map_capacity = 0;
    pagetables::PageTableBuilder tables;
    pagetables::PageTableBuilder temp;
    protocol::Carve carves[MAX_CARVES] = {};
    uint64_t carve_count = 0;
    handover::Plan handover;
    aps::Plan aps; // page 0 when no other processor is started
};

// Initialised in the image itself: no constructor of a global ever runs here
// (there is no start-up code before the entry point).
constinit Boot boot_state;

std::optional<efi::Block> lowPage() { return alloc::allocPagesBelow(1, BELOW_4G); }

void readConfig(Boot& boot) {
    const auto text = files::loadFileIfPresent(boot.root, CONFIG_PATH);
    if (!text)
        return;
    boot.config = protocol::parseConfig(Text(reinterpret_cast<const char*>(text->addr), text->len));
    if (!boot.config.bad_line.empty()) {
        serial::print(msg::BOOTMGR_BAD_CONFIG, boot.config.bad_line);
        serial::halt();
    }
}

// Starts the EFI program named by the configuration from the same volume.
[[noreturn]] void chainLoad(Boot& boot) {
    efi::Block program = files::loadFile(boot.root, boot.config.chain);
    efi::BootServices* bs = firmware::bootServices();
    efi::Handle child = nullptr;
    if (efi::isError(bs->load_image(0, firmware::imageHandle(), nullptr,
                                    reinterpret_cast<void*>(program.addr), program.len, &child)) ||
        child == nullptr)
        fatal(msg::FATAL_CHAIN_LOAD);
    // Loaded from memory, the program has no device of its own: give it ours,
    // so it finds its files on this volume.
    auto* own = static_cast<efi::LoadedImageProtocol*>(
        files::getProtocol(firmware::imageHandle(), efi::LOADED_IMAGE_PROTOCOL_GUID));
    auto* loaded = static_cast<efi::LoadedImageProtocol*>(
        files::getProtocol(child, efi::LOADED_IMAGE_PROTOCOL_GUID));
    if (own == nullptr || loaded == nullptr)
        fatal(msg::FATAL_LOADED_IMAGE);
    loaded->device_handle = own->device_handle;
    serial::print("[vornboot] 链式启动 {}\r\n", boot.config.chain);
    bs->start_image(child, nullptr, nullptr);
    fatal(msg::FATAL_CHAIN_RETURNED);
}

void loadKernel(Boot& boot) {
    boot.kernel_file = files::loadFile(boot.root, KERNEL_PATH);
    // The plan describes the placed image, not the file: scanning, answering and mapping all work
    // on the copy at phys_base.
    boot.plan = kernel_image::place(reinterpret_cast<const uint8_t*>(boot.kernel_file.addr),
                                    boot.kernel_file.len);
    // Sets the image's range apart in the memory map, so that the kernel does not take its own
    // memory for free.
    boot.carves[boot.carve_count++] = {boot.plan.phys_base, boot.plan.image_size,
                                       limine::MEMMAP_EXECUTABLE_AND_MODULES};
    serial::print("[vornboot] 内核入口={h} 映像={} 字节，落点={h} → {h}\r\n", boot.plan.entry,
                  boot.plan.image_size, boot.plan.phys_base, boot.plan.virt_base);
}

// The ramdisk, on whole pages of its own as the protocol wants modules.
void loadModule(Boot& boot) {
    if (!boot.config.module)
        return;
    efi::Block file = files::loadFile(boot.root, INITRD_PATH);
    uint64_t pages = serial::checkedAdd(file.len, PAGE_MASK, "模块大小溢出") / PAGE_SIZE;
    auto block = alloc::allocPages(pages);
    if (!block)
        fatal(msg::FATAL_MODULE_ALLOC);
    __builtin_memcpy(reinterpret_cast<void*>(block->addr), reinterpret_cast<const void*>(file.addr),
                     file.len);
    boot.module = {block->addr, file.len};
    boot.carves[boot.carve_count++] = {block->addr, block->len,
                                       limine::MEMMAP_EXECUTABLE_AND_MODULES};
}

void scanRequests(Boot& boot) {
    auto* image = reinterpret_cast<uint8_t*>(boot.plan.phys_base);
    boot.scan = protocol::scan(image, boot.plan.image_size);
    if (boot.scan.error == protocol::ScanError::duplicate_request)
        fatal(msg::FATAL_DUPLICATE_REQUEST);
    if (boot.scan.error == protocol::ScanError::too_many_requests)
        fatal(msg::FATAL_TOO_MANY_REQUESTS);
    volatile uint64_t* tag = boot.scan.tag_at == protocol::NOT_FOUND
                                 ? nullptr
                                 : reinterpret_cast<volatile uint64_t*>(image + boot.scan.tag_at);
    protocol::TagAnswer a = protocol::answerTag(tag, boot.config.highest_revision, &boot.revision);
    if (a == protocol::TagAnswer::absent || a == protocol::TagAnswer::too_old)
        fatal(msg::FATAL_OLD_BASE_REVISION);
    serial::print("[vornboot] 请求 {} 个（未知 {} 个），基础修订 {}{}\r\n", boot.scan.requests,
                  boot.scan.unknown, boot.revision,
                  a == protocol::TagAnswer::too_new ? Text("（内核要求的更新，未确认）")
                                                    : Text(""));
}

void findSmbios(answer::Facts& facts) {
    const efi::SystemTable* st = firmware::systemTable();
    if (st == nullptr || st->configuration_table == nullptr)
        return;
    // Both kinds of entry point may be present and both are kept. One that is absent stays 0,
    // which buildTables and answerAll take as none.
    for (uint64_t i = 0; i < st->number_of_table_entries; ++i) {
        const efi::ConfigurationTable& t = st->configuration_table[i];
        auto at = reinterpret_cast<uintptr_t>(t.vendor_table);
        if (efi::sameGuid(t.vendor_guid, efi::SMBIOS3_TABLE_GUID))
            facts.smbios64 = at;
        else if (efi::sameGuid(t.vendor_guid, efi::SMBIOS_TABLE_GUID))
            facts.smbios32 = at;
    }
}

// The memory map's first reading, the framebuffer, ACPI and SMBIOS, the
// processors.
void machineFacts(Boot& boot) {
    // This reading fixes the buffer and the number of entries to reserve. The allocations that
    // follow change the map, so leaveBootServices reads it again.
    const memmap::FirstReading first = memmap::readFirstMemoryMap();
    boot.map = first.map;
    boot.map_capacity = first.capacity;

    answer::Facts& f = boot.facts;
    // Reserves for MAX_CARVES even when no ramdisk is loaded, because the response's arrays cannot
    // grow later.
    f.memmap_capacity = protocol::memmapCapacity(first.descriptors, MAX_CARVES);
    f.kernel_phys = boot.plan.phys_base;
    f.kernel_virt = boot.plan.virt_base;
    f.module = boot.config.module;
    f.module_phys = boot.module.addr;
    f.module_size = boot.module.len;
    f.rsdp = firmware::findRsdp(firmware::systemTable());
    findSmbios(f);
    boot.framebuffer = gop::findFramebuffer();
    f.bsp_lapic_id = lapic::idFromCpuid();
    // The bootstrap processor first, then the others in table order.
    f.cpu_count = 1;
    // The processor id stays 0 unless the MADT lists this processor. Without a usable MADT the
    // list ends here, with one processor.
    f.cpus[0] = {0, f.bsp_lapic_id};
    static madt::Cpu listed[answer::MAX_CPUS];
    uint64_t n = madt::listCpus(f.rsdp, listed, answer::MAX_CPUS);
    for (uint64_t i = 0; i < n; ++i) {
        // The bootstrap processor keeps index 0 wherever the table has it: listed APIC ids 4, 0, 2
        // with bootstrap id 0 become 0, 4, 2.
        if (listed[i].lapic_id == f.bsp_lapic_id)
            f.cpus[0].processor_id = listed[i].processor_id;
        else if (f.cpu_count < answer::MAX_CPUS)
            f.cpus[f.cpu_count++] = {listed[i].processor_id, listed[i].lapic_id};
    }
}

// The screen as the protocol describes it.
limine::Framebuffer protocolFramebuffer(const loader_abi::Framebuffer& fb) {
    return {.address = fb.addr,
            .width = fb.width,
            .height = fb.height,
            .pitch = fb.pitch,
            .bpp = fb.bpp,
            .memory_model = fb.memory_model,
            .masks = fb.masks};
}

// The direct map (no identity map: the hand-over page carries vornboot
// across the switch), the kernel, the firmware tables and the framebuffer.
void buildTables(Boot& boot) {
    pagetables::KernelSpace space;
    space.ram_types = DIRECT_MAP_TYPES;
    space.ram = pagetables::RamMapping::direct_only;
    space.kernel = boot.plan;
    space.firmware_tables[0] = boot.facts.rsdp;
    space.firmware_tables[1] = boot.facts.smbios32;
    space.firmware_tables[2] = boot.facts.smbios64;
    if (boot.framebuffer)
        space.framebuffer = &*boot.framebuffer;
    boot.tables = pagetables::build(boot.map, space);
    if (boot.framebuffer) {
        boot.facts.has_framebuffer = true;
        boot.facts.framebuffer = protocolFramebuffer(*boot.framebuffer);
    }
}

void buildAnswers(Boot& boot) {
    auto block = alloc::allocPages(ARENA_PAGES);
    if (!block)
        fatal(msg::FATAL_ANSWER_ALLOC);
    boot.arena = answer::Arena{block->addr, block->len, 0, pagetables::HHDM_OFFSET};
    auto* image = reinterpret_cast<uint8_t*>(boot.plan.phys_base);
    switch (answer::answerAll(image, boot.scan, boot.arena, boot.facts, &boot.answers)) {
    case answer::Failure::none:
        break;
    case answer::Failure::arena_full:
        fatal(msg::FATAL_ANSWERS_FULL);
    case answer::Failure::stack_too_large:
        fatal(msg::FATAL_STACK_TOO_LARGE);
    }
}

// With an MP request and other processors: their stacks (kept in each
// record's `reserved` word) and their start page, mapped in the temporary
// tables where it lies.
void prepareAps(Boot& boot) {
    const answer::Answers& a = boot.answers;
    if (a.cpu_info[0] == nullptr || boot.facts.cpu_count < 2)
        return;
    for (uint64_t i = 0; i < boot.facts.cpu_count; ++i) {
        limine::MpInfo* info = a.cpu_info[i];
        if (info->lapic_id == boot.facts.bsp_lapic_id)
            continue;
        auto stack = alloc::allocPages(a.stack_size / PAGE_SIZE);
        if (!stack)
            fatal(msg::FATAL_CPU_STACK);
        info->reserved = pagetables::HHDM_OFFSET + stack->addr + stack->len;
    }
    auto page = alloc::allocPagesBelow(1, BELOW_1M);
    if (!page)
        fatal(msg::FATAL_CPU_START_PAGE);
    if (!pagetables::bootMapRange(boot.temp, page->addr, page->addr, PAGE_SIZE))
        fatal(msg::FATAL_CPU_START_MAP);
    aps::Plan& p = boot.aps;
    p.page = page->addr;
    p.temp_root = boot.temp.root;
    p.final_root = boot.tables.root;
    p.hhdm = pagetables::HHDM_OFFSET;
    p.efer_nxe = boot.handover.efer_nxe;
    p.cpu_count = boot.facts.cpu_count;
    p.cpus_virt = reinterpret_cast<uintptr_t>(a.mp->cpus);
    aps::install(p);
}

// The bootstrap processor's stack and the page the switch runs from, with the
// temporary tables that map that page where the firmware's tables do.
void prepareHandover(Boot& boot) {
    handover::Plan& h = boot.handover;
    uint64_t stack_pages = boot.answers.stack_size / PAGE_SIZE;
    auto stack = alloc::allocPages(stack_pages);
    if (!stack)
        fatal(msg::FATAL_STACK);
    h.stack_top = pagetables::HHDM_OFFSET + stack->addr + stack->len;
    if (nx::supported())
        h.efer_nxe = nx::EFER_NXE;

    auto page = lowPage();
    if (!page)
        fatal(msg::FATAL_SWITCH_PAGE);
    h.page = page->addr;
    boot.temp = pagetables::newPageTables(lowPage);
    if (boot.temp.root == 0)
        fatal(msg::FATAL_PAGE_ROOT);
    // The kernel's upper half, shared: the tables below the root are the same.
    auto* temp_root = reinterpret_cast<uint64_t*>(boot.temp.root);
    auto* final_root = reinterpret_cast<const uint64_t*>(boot.tables.root);
    for (uint64_t i = 256; i < 512; ++i)
        temp_root[i] = final_root[i];
    if (!pagetables::bootMapRange(boot.temp, h.page, h.page, PAGE_SIZE))
        fatal(msg::FATAL_SWITCH_MAP);
    prepareAps(boot);

    h.temp_root = boot.temp.root;
    h.final_root = boot.tables.root;
    h.hhdm = pagetables::HHDM_OFFSET;
    h.entry = boot.plan.entry;
}

// The memory-map response from the latest reading. Calls no firmware service.
void fillMemmap(Boot& boot) {
    if (boot.answers.memmap == nullptr)
        return;
    uint64_t n = protocol::buildMemmap(boot.map, boot.carves, boot.carve_count,
                                       boot.answers.entries, boot.facts.memmap_capacity);
    if (n == protocol::NOT_FOUND)
        fatal(msg::FATAL_MEMMAP_RESERVE);
    answer::publishMemmap(boot.answers, n);
}

void leaveBootServices(Boot& boot) {
    auto map = memmap::readMemoryMap(boot.map.buffer, boot.map_capacity);
    if (!map)
        fatal(msg::FATAL_MEMMAP_SECOND);
    boot.map = *map;
    fillMemmap(boot);
    serial::print(msg::BOOTMGR_HANDOFF,
                  boot.answers.memmap == nullptr ? 0 : boot.answers.memmap->entry_count,
                  boot.answers.answered);
    memmap::exitBootServices(
        boot.map, boot.map_capacity, [](void* b) { fillMemmap(*static_cast<Boot*>(b)); }, &boot);
}

} // namespace

void run(efi::Handle image, efi::SystemTable* system_table) {
    firmware::setGlobals(image, system_table);
    serial::serialInit();
    serial::setTag(msg::BOOTMGR_TAG);
    serial::print("\r\n[vornboot] 引导管理器 {} {} 启动\r\n", answer::MANAGER_NAME,
                  answer::MANAGER_VERSION);
    Boot& boot = boot_state;
    boot.root = files::openBootVolume();
    readConfig(boot);
    if (!boot.config.chain.empty())
        chainLoad(boot);
    loadKernel(boot);
    loadModule(boot);
    scanRequests(boot);
    machineFacts(boot);
    buildTables(boot);
    buildAnswers(boot);
    prepareHandover(boot);
    leaveBootServices(boot);
    x86::cli();
    lapic::prepareForKernel();
    if (boot.aps.page != 0) {
        uint64_t parked = aps::startAll(boot.aps, boot.answers.cpu_info, boot.facts.bsp_lapic_id);
        serial::print("[vornboot] 处理器 {}/{} 已停靠\r\n", parked, boot.facts.cpu_count - 1);
    }
    handover::enterKernel(boot.handover);
}

void reset() {
    firmware::reset();
    alloc::reset();
    boot_state = Boot{};
}

} // namespace bootmgr
