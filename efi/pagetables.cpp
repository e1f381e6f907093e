#include "efi/pagetables.hpp"

#include "efi/alloc.hpp"
#include "efi/serial.hpp"
#include "messages.hpp"

namespace pagetables {

namespace {

using ptwalk::PTE_ADDR_MASK;
using ptwalk::PTE_PRESENT;
using ptwalk::PTE_WRITE;

constexpr uint64_t TABLE_FLAGS = PTE_PRESENT | PTE_WRITE;
constexpr uint64_t LEAF_FLAGS = PTE_PRESENT | PTE_WRITE;

// Boot services run identity-mapped: a table's physical address is its pointer.
ptwalk::PageTable* tableAt(uint64_t phys) { return reinterpret_cast<ptwalk::PageTable*>(phys); }

ptwalk::NewPage builderPage(void* ctx) {
    auto page = static_cast<PageTableBuilder*>(ctx)->page_source();
    if (!page)
        return {};
    return {true, page->addr};
}

// The page table that holds the leaf for `va`. Null on an exhausted source
// (which sets `exhausted`) or a large-page entry.
ptwalk::PageTable* leafTable(PageTableBuilder& b, uint64_t va) {
    // The null test matters because slot 0 is a real slot, which low identity addresses give
    // before anything is cached. Addresses 0x200000 to 0x3FFFFF all give slot 1 and share one
    // table.
    if (b.cached_table != nullptr && b.cached_slot == va >> 21)
        return b.cached_table;
    const ptwalk::Memory identity{tableAt, builderPage, &b};
    const ptwalk::Step step = ptwalk::leafTable(identity, b.root, va, TABLE_FLAGS);
    if (step.result == ptwalk::Result::no_page)
        b.exhausted = true;
    if (step.table != nullptr) {
        b.cached_slot = va >> 21;
        b.cached_table = step.table;
    }
    return step.table;
}

// Types above 63 are refused before the shift, which would be undefined for them. With the mask
// 0x469E, type 7 leaves 0x8D, whose low bit is set, so it is mapped; type 11 leaves 8, so it is
// not.
bool mappedType(uint32_t type, uint64_t types) { return type <= 63 && ((types >> type) & 1) != 0; }

} // namespace

std::optional<efi::Block> firmwarePage() { return alloc::allocPages(1); }

PageTableBuilder newPageTables(PageSource source) {
    PageTableBuilder b;
    b.page_source = source;
    auto page = source();
    if (!page) {
        b.exhausted = true;
        return b;
    }
    __builtin_memset(tableAt(page->addr), 0, PAGE_SIZE);
    b.root = page->addr;
    return b;
}

bool bootMapRange(PageTableBuilder& b, uint64_t virt, uint64_t phys, uint64_t len) {
    if (b.root == 0)
        return false;
    uint64_t first = virt & ~(PAGE_SIZE - 1);
    uint64_t span = serial::checkedAdd(virt & (PAGE_SIZE - 1), len, "映射长度溢出");
    uint64_t pages = serial::checkedAdd(span, PAGE_SIZE - 1, "映射长度溢出") / PAGE_SIZE;
    if (pages == 0)
        return true;
    // The last page must not wrap past the top of the address space.
    if (pages - 1 > (~0ull - first) / PAGE_SIZE)
        serial::internalFault(msg::INTERNAL_MAP_TOP);
    uint64_t p = phys & ~(PAGE_SIZE - 1);
    for (uint64_t i = 0; i < pages; ++i) {
        uint64_t va = first + i * PAGE_SIZE;
        ptwalk::PageTable* pt = leafTable(b, va);
        if (pt == nullptr)
            return false;
        ptwalk::setLeaf(*pt, va, (p & PTE_ADDR_MASK) | LEAF_FLAGS);
        p += PAGE_SIZE;
    }
    return true;
}

bool mapMemoryMap(PageTableBuilder& b, const memmap::MemoryMapView& view, uint64_t types,
                  RamMapping ram) {
    if (view.buffer == 0)
        return true;
    for (uint64_t i = 0; i < view.count; ++i) {
        const efi::MemoryDescriptor& d = memmap::descriptorAt(view, i);
        if (d.number_of_pages == 0 || !mappedType(d.type, types))
            continue;
        memmap::Range r = memmap::descriptorRange(d);
        if (ram == RamMapping::identity_and_direct && !bootMapRange(b, r.base, r.base, r.len)) {
            serial::print("{} 恒等映射失败 base={h} len={h} 类型={} 表耗尽={}\r\n", serial::tag(),
                          r.base, r.len, d.type, b.exhausted ? 1u : 0u);
            return false;
        }
        uint64_t v = serial::checkedAdd(HHDM_OFFSET, r.base, "直接映射地址溢出");
        if (!bootMapRange(b, v, r.base, r.len)) {
            serial::print("{} HHDM 映射失败 base={h} len={h}\r\n", serial::tag(), r.base, r.len);
            return false;
        }
    }
    return true;
}

bool mapFramebuffer(PageTableBuilder& b, loader_abi::Framebuffer& fb) {
    uint64_t phys = fb.addr;
    uint64_t v = serial::checkedAdd(HHDM_OFFSET, phys, "帧缓冲直接映射地址溢出");
    uint64_t len = uint64_t(fb.height) * fb.pitch;
    if (!bootMapRange(b, v, phys, len))
        return false;
    // Call this once per framebuffer: a second call would take the stored virtual address for a
    // physical one and halt on overflow.
    fb.addr = v;
    return true;
}

PageTableBuilder build(const memmap::MemoryMapView& first, const KernelSpace& space) {
    PageTableBuilder b = newPageTables();
    if (b.root == 0)
        serial::fatal(msg::FATAL_PAGE_ROOT);
    if (!mapMemoryMap(b, first, space.ram_types, space.ram))
        serial::fatal(msg::FATAL_MAP_MEMORY);
    const kernel_image::KernelPlan& k = space.kernel;
    if (!bootMapRange(b, k.virt_base, k.phys_base, k.image_size))
        serial::fatal(msg::FATAL_MAP_KERNEL);
    for (uint64_t phys : space.firmware_tables)
        if (phys != 0 && !bootMapRange(b, serial::checkedAdd(HHDM_OFFSET, phys, "直接映射地址溢出"),
                                       phys, PAGE_SIZE))
            serial::fatal(msg::FATAL_MAP_FIRMWARE);
    if (space.framebuffer != nullptr && !mapFramebuffer(b, *space.framebuffer))
        serial::fatal(msg::FATAL_MAP_FRAMEBUFFER);
    serial::print("{} 页表就绪 PML4={h}\r\n", serial::tag(), b.root);
    return b;
}

} // namespace pagetables
