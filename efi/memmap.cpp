#include "efi/memmap.hpp"

#include "efi/alloc.hpp"
#include "efi/firmware.hpp"
#include "efi/serial.hpp"
#include "lib/page.hpp"
#include "messages.hpp"

namespace memmap {

namespace {

// The first page count whose size in bytes no longer fits 64 bits.
constexpr uint64_t TOO_MANY_PAGES = 1ull << 52;

// The numbers a GetMemoryMap call returned must describe whole, aligned
// descriptors that hold every field the programs read.
MemoryMapView describe(uint64_t map_size, uint64_t key, uint64_t desc_size, uint32_t version,
                       uint64_t buffer) {
    if (desc_size == 0)
        serial::internalFault(msg::INTERNAL_DESC_ZERO);
    if (desc_size < efi::DESCRIPTOR_FIELDS_READ)
        serial::internalFault(msg::INTERNAL_DESC_SMALL);
    if (desc_size % 8 != 0)
        serial::internalFault(msg::INTERNAL_DESC_ALIGN);
    if (map_size % desc_size != 0)
        serial::internalFault(msg::INTERNAL_MAP_MULTIPLE);
    return MemoryMapView{key, desc_size, map_size / desc_size, version, buffer};
}

} // namespace

std::optional<MemoryMapView> probeMemoryMap() {
    efi::BootServices* bs = firmware::bootServices();
    if (bs == nullptr)
        return {};
    uint64_t size = 0, key = 0, desc_size = 0;
    uint32_t version = 0;
    efi::Status s = bs->get_memory_map(&size, nullptr, &key, &desc_size, &version);
    if (s != efi::SUCCESS && s != efi::BUFFER_TOO_SMALL)
        return {};
    return describe(size, key, desc_size, version, 0);
}

FirstReading readFirstMemoryMap() {
    auto probe = probeMemoryMap();
    if (!probe)
        serial::fatal(msg::FATAL_MEMMAP_INFO);
    const uint64_t descriptors =
        serial::checkedAdd(probe->count, MEMMAP_SLACK, "内存图缓冲大小溢出");
    const uint64_t bytes =
        serial::checkedMul(descriptors, probe->descriptor_size, "内存图缓冲大小溢出");
    auto buffer = alloc::allocPool(bytes);
    if (!buffer)
        serial::fatal(msg::FATAL_MEMMAP_BUFFER);
    auto map = readMemoryMap(buffer->addr, buffer->len);
    if (!map)
        serial::fatal(msg::FATAL_MEMMAP_READ);
    return {*map, buffer->len, descriptors};
}

std::optional<MemoryMapView> readMemoryMap(uint64_t buffer, uint64_t capacity) {
    efi::BootServices* bs = firmware::bootServices();
    if (bs == nullptr)
        return {};
    if (buffer % 8 != 0)
        serial::internalFault(msg::INTERNAL_MAP_ALIGN);
    uint64_t size = capacity, key = 0, desc_size = 0;
    uint32_t version = 0;
    auto* map = reinterpret_cast<efi::MemoryDescriptor*>(buffer);
    if (efi::isError(bs->get_memory_map(&size, map, &key, &desc_size, &version)))
        return {};
    if (size > capacity)
        serial::internalFault(msg::INTERNAL_MAP_OVER);
    return describe(size, key, desc_size, version, buffer);
}

const efi::MemoryDescriptor& descriptorAt(const MemoryMapView& view, uint64_t index) {
    if (index >= view.count)
        serial::internalFault(msg::INTERNAL_DESC_INDEX);
    return *reinterpret_cast<const efi::MemoryDescriptor*>(view.buffer +
                                                           index * view.descriptor_size);
}

Range descriptorRange(const efi::MemoryDescriptor& d) {
    if (d.number_of_pages >= TOO_MANY_PAGES)
        serial::internalFault(msg::INTERNAL_PAGES_LARGE);
    uint64_t len = d.number_of_pages * PAGE_SIZE;
    serial::checkedAdd(d.physical_start, len, "内存图区间末端溢出");
    return Range{d.physical_start, len};
}

void exitBootServices(MemoryMapView& map, uint64_t capacity, Rebuild rebuild, void* context) {
    efi::BootServices* bs = firmware::bootServices();
    for (uint64_t attempt = 1;; ++attempt) {
        efi::Status status = bs->exit_boot_services(firmware::imageHandle(), map.map_key);
        if (!efi::isError(status))
            return;
        if (status != efi::INVALID_PARAMETER || attempt == EXIT_ATTEMPTS)
            serial::fatal(msg::FATAL_EXIT_BOOT_SERVICES);
        auto again = readMemoryMap(map.buffer, capacity);
        if (!again)
            serial::fatal(msg::FATAL_EXIT_BOOT_SERVICES);
        map = *again;
        rebuild(context);
    }
}

} // namespace memmap
