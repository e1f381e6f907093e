/*
 * Gives a loader under test working boot services by answering its calls from one Firmware object.
 * The constructor fills the tables with the functions below and publishes the object through
 * current, where they find it again. They share one order: serve first, so an injected failure
 * wins over anything else, then the argument checks and scripted errors, and last the change of
 * state. Taking memory lowers an arena's top and moves map_key on, so a loader has to read the
 * memory map again after its last allocation before ExitBootServices accepts its key.
 */
#include "tests/support/fake_firmware.hpp"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace fake_fw {

Firmware* Firmware::current = nullptr;

namespace {

// Low enough for every host (and below AddressSanitizer's shadow), page- and
// 2 MiB-aligned so table counts do not depend on where the arena lands.
constexpr uint64_t FIXED_ARENA = 0x40000000;
constexpr uint64_t PAGE = 4096;
// Pool blocks start this far into their pages, like firmware pool headers.
constexpr uint64_t POOL_HEADER = 0x18;
// The low pages end where the legacy video memory would begin.
constexpr uint64_t LOW_MEMORY_END = 0xA0000;

// Dereferences without a check, so a Firmware has to be alive whenever one of the entry points
// runs.
Firmware& fw() { return *Firmware::current; }

// Keeps the low byte of each 16-bit unit, which is enough for ASCII paths to match the keys of
// files.
std::string narrow(const char16_t* wide) {
    std::string s;
    for (; *wide != 0; ++wide)
        s.push_back(static_cast<char>(*wide));
    return s;
}

// The memory running out, by the script: false when this allocation fails.
bool allocationAllowed(Firmware& f, int64_t& kind_budget) {
    // Both budgets are tested before either is reduced, so a refused call uses up neither. With
    // pages_budget 2 and allocation_budget 1, the first AllocatePages leaves 1 and 0, and the
    // second fails with pages_budget still 1.
    if (kind_budget == 0 || f.allocation_budget == 0)
        return false;
    // A negative budget is never counted down, so it cannot reach zero and stays unlimited.
    if (kind_budget > 0)
        --kind_budget;
    if (f.allocation_budget > 0)
        --f.allocation_budget;
    return true;
}

EFIAPI efi::Status allocatePages(uint32_t type, uint32_t memory_type, uint64_t pages,
                                 uint64_t* memory) {
    Firmware& f = fw();
    ++f.pages_calls;
    if (efi::Status s = f.serve("AllocatePages"); efi::isError(s))
        return s;
    bool below = type == efi::ALLOCATE_MAX_ADDRESS;
    // Requests for one exact address are refused, as is memory of another type than LoaderData,
    // which is how describeArena reports taken pages by default.
    if ((type != efi::ALLOCATE_ANY_PAGES && !below) || memory_type != efi::LoaderData)
        return efi::INVALID_PARAMETER;
    // The budget is charged before the space is checked, so a request that then finds no room has
    // still used up one allocation.
    if (!allocationAllowed(f, f.pages_budget))
        return efi::OUT_OF_RESOURCES;
    if (below) {
        // For this type *memory carries the highest acceptable address in and the block's address
        // out; it stays as it was on failure.
        uint64_t at = f.takePagesBelow(pages, *memory);
        if (at == 0)
            return efi::NOT_FOUND;
        *memory = at;
    } else {
        // takePages does not check for room itself; without this test the arena's top would drop
        // below its base.
        if (pages * PAGE > f.arenaSize() - f.arenaUsed())
            return efi::OUT_OF_RESOURCES;
        *memory = f.takePages(pages);
    }
    // Page allocations alone are listed here; pool blocks are not.
    f.page_blocks.emplace_back(*memory, pages);
    return efi::SUCCESS;
}

EFIAPI efi::Status allocatePool(uint32_t pool_type, uint64_t size, void** buffer) {
    Firmware& f = fw();
    ++f.pool_calls;
    if (efi::Status s = f.serve("AllocatePool"); efi::isError(s))
        return s;
    if (pool_type != efi::LoaderData)
        return efi::INVALID_PARAMETER;
    if (!allocationAllowed(f, f.pool_budget))
        return efi::OUT_OF_RESOURCES;
    // A pool block gets whole pages of its own, header included: 4072 bytes plus the 24 of the
    // header fill one page, 4073 need two, and size 0 still takes one.
    uint64_t pages = (size + POOL_HEADER + PAGE - 1) / PAGE;
    if (pages * PAGE > f.arenaSize() - f.arenaUsed())
        return efi::OUT_OF_RESOURCES;
    *buffer = reinterpret_cast<void*>(f.takePages(pages) + POOL_HEADER);
    return efi::SUCCESS;
}

EFIAPI efi::Status getMemoryMap(uint64_t* map_size, efi::MemoryDescriptor* map, uint64_t* key,
                                uint64_t* descriptor_size, uint32_t* version) {
    Firmware& f = fw();
    ++f.memmap_calls;
    if (efi::Status s = f.serve("GetMemoryMap"); efi::isError(s))
        return s;
    // The counter already includes this call, so 1 means the first read and 0 never matches.
    if (f.memmap_calls == f.memmap_fail_call)
        return f.memmap_fail_status;
    // Built after the counter moved: with appearing_after_reads at 1, the extra descriptors show
    // from the second read on, and a read that only asks for the size counts too.
    std::vector<Descriptor> list = f.descriptors();
    uint64_t needed = list.size() * f.descriptor_size;
    *key = f.map_key;
    *descriptor_size = f.descriptor_size;
    *version = 1;
    // The key and descriptor size are already stored here, so a caller asking with size 0 learns
    // both the bytes needed and the stride.
    if (*map_size < needed || map == nullptr) {
        *map_size = needed;
        return efi::BUFFER_TOO_SMALL;
    }
    auto* out = reinterpret_cast<uint8_t*>(map);
    for (const Descriptor& d : list) {
        efi::MemoryDescriptor md{};
        md.type = d.type;
        md.physical_start = d.base;
        md.number_of_pages = d.pages;
        // The stride is scripted and may differ from sizeof md, so the copy is cut to the smaller
        // of the two. Bytes of a longer stride keep what the buffer held, and callers must step by
        // descriptor_size.
        std::memcpy(out, &md, std::min<uint64_t>(sizeof md, f.descriptor_size));
        out += f.descriptor_size;
    }
    *map_size = needed;
    return efi::SUCCESS;
}

EFIAPI efi::Status locateHandle(uint32_t search_type, const efi::Guid* protocol, void*,
                                uint64_t* buffer_size, efi::Handle* buffer) {
    Firmware& f = fw();
    if (efi::Status s = f.serve("LocateHandle"); efi::isError(s))
        return s;
    if (search_type != efi::LOCATE_BY_PROTOCOL ||
        !efi::sameGuid(*protocol, efi::GRAPHICS_OUTPUT_PROTOCOL_GUID))
        return efi::INVALID_PARAMETER;
    if (efi::isError(f.locate_status))
        return f.locate_status;
    // No handles is an error of its own, not a success with size 0.
    if (f.gop_handles.empty())
        return efi::NOT_FOUND;
    uint64_t needed = f.gop_handles.size() * sizeof(efi::Handle);
    if (*buffer_size < needed) {
        *buffer_size = needed;
        return efi::BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, f.gop_handles.data(), needed);
    *buffer_size = needed;
    return efi::SUCCESS;
}

EFIAPI efi::Status exitBootServices(efi::Handle image, uint64_t key) {
    Firmware& f = fw();
    ++f.exit_calls;
    if (efi::Status s = f.serve("ExitBootServices"); efi::isError(s))
        return s;
    if (efi::isError(f.exit_status))
        return f.exit_status;
    // A stale key is turned away before the scripted refusals, so it does not use one up.
    if (image != f.image || key != f.map_key)
        return efi::INVALID_PARAMETER;
    if (f.exit_refusals > 0) {
        --f.exit_refusals;
        // Moves the key on, so repeating the call with the same key fails. With one refusal and
        // key 5, the first call is refused and the key becomes 6; only a fresh map read yields the
        // 6 that then succeeds.
        f.refuseExit();
        return efi::INVALID_PARAMETER;
    }
    f.exited = true;
    return efi::SUCCESS;
}

EFIAPI efi::Status loadImage(uint8_t, efi::Handle parent, void* path, void* source, uint64_t size,
                             efi::Handle* image) {
    Firmware& f = fw();
    if (efi::Status s = f.serve("LoadImage"); efi::isError(s))
        return s;
    if (f.load_image_status != efi::SUCCESS)
        return f.load_image_status;
    const auto* bytes = static_cast<const uint8_t*>(source);
    // A copy, so the record outlives the caller's buffer.
    f.loaded_program.assign(bytes, bytes + size);
    // Cleared on each load, so a device seen in started_device was set after this LoadImage.
    f.child_image.device_handle = nullptr;
    f.child_image.parent_handle = parent;
    // From here on openProtocol finds the child's image protocol, through which the caller can set
    // its device.
    f.protocols[{f.child, efi::LOADED_IMAGE_PROTOCOL_GUID.data1}] = {efi::SUCCESS, &f.child_image};
    *image = f.child;
    return efi::SUCCESS;
}

EFIAPI efi::Status startImage(efi::Handle image, uint64_t*, char16_t**) {
    Firmware& f = fw();
    if (efi::Status s = f.serve("StartImage"); efi::isError(s))
        return s;
    f.started = image;
    // Recorded before the throw below, so a test that catches ProgramStarted can still inspect
    // both fields.
    f.started_device = f.child_image.device_handle;
    if (!f.started_program_returns)
        throw ProgramStarted{image};
    return efi::LOAD_ERROR; // the program returned
}

EFIAPI efi::Status openProtocol(efi::Handle handle, const efi::Guid* protocol, void** interface,
                                efi::Handle agent, efi::Handle controller, uint32_t attributes) {
    Firmware& f = fw();
    if (efi::Status s = f.serve("OpenProtocol"); efi::isError(s))
        return s;
    if (agent != f.image || controller != nullptr ||
        attributes != efi::OPEN_PROTOCOL_BY_HANDLE_PROTOCOL)
        return efi::INVALID_PARAMETER;
    // Only the first 32 bits of the GUID take part in the lookup, so protocols on one handle must
    // differ there.
    auto it = f.protocols.find({handle, protocol->data1});
    if (it == f.protocols.end())
        return efi::UNSUPPORTED;
    *interface = it->second.interface;
    // The interface is stored even with a scripted error, so the status alone tells whether the
    // open succeeded.
    return it->second.status;
}

// Valid only for pointers that rootOpen handed out. The root is a bare FileProtocol with no
// OpenFile around it.
OpenFile& openFileOf(efi::FileProtocol* self) { return *reinterpret_cast<OpenFile*>(self); }

EFIAPI efi::Status fileClose(efi::FileProtocol* self) {
    if (efi::Status s = fw().serve("Close"); efi::isError(s))
        return s;
    // The entry stays in open_files, so a test can check afterwards which files were closed.
    openFileOf(self).closed = true;
    return efi::SUCCESS;
}

EFIAPI efi::Status fileGetInfo(efi::FileProtocol* self, const efi::Guid* type, uint64_t* size,
                               void* buffer) {
    Firmware& f = fw();
    if (efi::Status s = f.serve("GetInfo"); efi::isError(s))
        return s;
    if (!efi::sameGuid(*type, efi::FILE_INFO_ID))
        return efi::UNSUPPORTED;
    OpenFile& open = openFileOf(self);
    // Looked up by path on each call, so changes to the script after opening take effect; at
    // throws if the entry has been removed.
    const File& file = f.files.at(open.path);
    if (efi::isError(file.info_status))
        return file.info_status;
    std::string name = file.reported_name;
    if (name.empty())
        name = open.path.substr(open.path.rfind('\\') + 1);
    // Two bytes per character plus a terminator: a five-letter name adds 12 bytes to the fixed
    // part.
    uint64_t needed = efi::FILE_INFO_NAME_OFFSET + (name.size() + 1) * 2;
    if (*size < needed) {
        *size = needed;
        return efi::BUFFER_TOO_SMALL;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    // Zeroing supplies the terminator, the high byte of each character and the fields not set
    // below.
    std::memset(out, 0, needed);
    uint64_t file_size = file.bytes.size();
    std::memcpy(out, &needed, 8);
    std::memcpy(out + efi::FILE_INFO_FILE_SIZE_OFFSET, &file_size, 8);
    for (size_t i = 0; i < name.size(); ++i)
        out[efi::FILE_INFO_NAME_OFFSET + 2 * i] = static_cast<uint8_t>(name[i]);
    *size = needed;
    return efi::SUCCESS;
}

EFIAPI efi::Status fileRead(efi::FileProtocol* self, uint64_t* size, void* buffer) {
    Firmware& f = fw();
    if (efi::Status s = f.serve("Read"); efi::isError(s))
        return s;
    const File& file = f.files.at(openFileOf(self).path);
    if (efi::isError(file.read_status))
        return file.read_status;
    // No file position is kept: each read starts at the first byte again.
    uint64_t n = std::min<uint64_t>(*size, file.bytes.size());
    // A short read still reports success: 100 bytes asked of a 100-byte file with short_read 60
    // give 60, which the caller sees only in *size.
    if (file.short_read >= 0)
        n = std::min<uint64_t>(n, uint64_t(file.short_read));
    std::memcpy(buffer, file.bytes.data(), n);
    *size = n;
    return efi::SUCCESS;
}

EFIAPI efi::Status rootOpen(efi::FileProtocol* self, efi::FileProtocol** out, const char16_t* name,
                            uint64_t mode, uint64_t) {
    Firmware& f = fw();
    if (efi::Status s = f.serve("Open"); efi::isError(s))
        return s;
    if (self != &f.root || mode != efi::FILE_MODE_READ)
        return efi::INVALID_PARAMETER;
    std::string path = narrow(name);
    auto it = f.files.find(path);
    if (it == f.files.end())
        return efi::NOT_FOUND;
    if (efi::isError(it->second.open_status))
        return it->second.open_status;
    // The deque matters: adding at its end leaves existing elements in place, so protocol pointers
    // handed out earlier stay valid. Opening a path twice makes two entries.
    OpenFile& open = f.open_files.emplace_back();
    open.path = path;
    open.proto.close = fileClose;
    open.proto.read = fileRead;
    open.proto.get_info = fileGetInfo;
    *out = &open.proto;
    return efi::SUCCESS;
}

EFIAPI efi::Status openVolume(efi::SimpleFileSystemProtocol*, efi::FileProtocol** root) {
    Firmware& f = fw();
    if (efi::Status s = f.serve("OpenVolume"); efi::isError(s))
        return s;
    if (efi::isError(f.open_volume_status))
        return f.open_volume_status;
    *root = &f.root;
    return efi::SUCCESS;
}

// `bytes` of memory at `fixed` when that is free, elsewhere (aligned to
// `align`) otherwise.
Arena mapArena(uint64_t fixed, uint64_t bytes, uint64_t align) {
    Arena a;
    void* p = mmap(reinterpret_cast<void*>(fixed), bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    // Compared with the wanted address, not just MAP_FAILED, because a kernel that does not know
    // MAP_FIXED_NOREPLACE takes the address as a hint and may map elsewhere.
    if (p == reinterpret_cast<void*>(fixed)) {
        a.mapped_fixed = true;
    } else {
        if (p != MAP_FAILED)
            munmap(p, bytes);
        // aligned_alloc wants a multiple of the alignment, so 1 MiB at 2 MiB alignment allocates 2
        // MiB, while a.size below stays at the 1 MiB asked for.
        p = std::aligned_alloc(align, (bytes + align - 1) / align * align);
        if (p == nullptr)
            throw std::runtime_error("no memory for the fake firmware's arena");
    }
    a.base = reinterpret_cast<uint64_t>(p);
    a.size = bytes;
    a.top = a.base + bytes;
    return a;
}

void unmapArena(const Arena& a) {
    // An arena that was never mapped, such as low_ without low pages, has size 0.
    if (a.size == 0)
        return;
    if (a.mapped_fixed)
        munmap(reinterpret_cast<void*>(a.base), a.size);
    else
        std::free(reinterpret_cast<void*>(a.base));
}

// The free and the taken part of an arena, as the map reports them.
void describeArena(const Arena& a, uint32_t taken_type, std::vector<Descriptor>& list) {
    // top is the border: free below it, taken from it upwards. A 1 MiB arena with 3 pages taken
    // gives 253 free and 3 taken; an empty part gets no descriptor.
    uint64_t free_pages = (a.top - a.base) / PAGE;
    uint64_t used_pages = a.size / PAGE - free_pages;
    if (free_pages > 0)
        list.push_back({efi::ConventionalMemory, a.base, free_pages});
    if (used_pages > 0)
        list.push_back({taken_type, a.top, used_pages});
}

} // namespace

Firmware::Firmware(uint64_t arena_bytes, uint64_t low_pages) {
    arena_ = mapArena(FIXED_ARENA, arena_bytes, 2 << 20);
    if (low_pages > 0) {
        // Placed to end exactly at LOW_MEMORY_END: 4 pages start at 0x9C000.
        low_ = mapArena(LOW_MEMORY_END - low_pages * PAGE, low_pages * PAGE, PAGE);
        // The fallback allocation may lie anywhere, which would defeat the purpose of low memory,
        // so that ends the set-up.
        if (low_.top > LOW_MEMORY_END)
            throw std::runtime_error("no memory below 1 MiB for the fake firmware");
    }

    bs.allocate_pages = allocatePages;
    bs.allocate_pool = allocatePool;
    bs.get_memory_map = getMemoryMap;
    bs.locate_handle = locateHandle;
    bs.exit_boot_services = exitBootServices;
    bs.open_protocol = openProtocol;
    bs.load_image = loadImage;
    bs.start_image = startImage;
    st.boot_services = &bs;

    loaded_image.device_handle = device;
    sfs.open_volume = openVolume;
    root.open = rootOpen;
    protocols[{image, efi::LOADED_IMAGE_PROTOCOL_GUID.data1}] = {efi::SUCCESS, &loaded_image};
    protocols[{device, efi::SIMPLE_FILE_SYSTEM_PROTOCOL_GUID.data1}] = {efi::SUCCESS, &sfs};
    current = this;
}

Firmware::~Firmware() {
    unmapArena(arena_);
    unmapArena(low_);
    // A Firmware built later may have taken over current; it must not be cleared under that one.
    if (current == this)
        current = nullptr;
}

uint64_t Firmware::takePages(uint64_t pages) { return take(arena_, pages); }

uint64_t Firmware::takePagesBelow(uint64_t pages, uint64_t max_address) {
    for (Arena* a : {&arena_, &low_})
        if (pages * PAGE <= a->top - a->base && a->top - 1 <= max_address)
            return take(*a, pages);
    return 0;
}

// The caller must have checked that the pages fit. The new key makes any map read before this
// allocation stale.
uint64_t Firmware::take(Arena& a, uint64_t pages) {
    a.top -= pages * PAGE;
    ++map_key;
    std::memset(reinterpret_cast<void*>(a.top), 0xA5, pages * PAGE);
    return a.top;
}

efi::Status Firmware::serve(const char* name) {
    calls.emplace_back(name);
    serial_at_call.push_back(fake::hw().serial().size());
    // Counted after the call was added, so fail_call 1 hits the first call and 0 none.
    return calls.size() == fail_call ? fail_status : efi::SUCCESS;
}

void Firmware::refuseExit() {
    ++map_key;
    // The number already shown is the index of the next one; once the list is used up, refusals
    // only move the key.
    size_t k = appeared_on_refusal_.size();
    if (k < appearing_on_refusal.size())
        appeared_on_refusal_.push_back(appearing_on_refusal[k]);
}

void Firmware::addGop(uint32_t width, uint32_t height, uint32_t pixels_per_line, uint64_t fb_base) {
    gop_info.horizontal_resolution = width;
    gop_info.vertical_resolution = height;
    gop_info.pixels_per_scan_line = pixels_per_line;
    gop_info.pixel_format = 1; // blue-green-red-reserved; the loader does not look
    // These pointers lead into this same object, so a member-wise copy would point back at the
    // original.
    gop_mode.info = &gop_info;
    gop_mode.frame_buffer_base = fb_base;
    gop.mode = &gop_mode;
    // Replaces the list, so a second addGop changes the one display and does not add another.
    gop_handles = {gop_handle};
    protocols[{gop_handle, efi::GRAPHICS_OUTPUT_PROTOCOL_GUID.data1}] = {efi::SUCCESS, &gop};
}

std::vector<Descriptor> Firmware::descriptors() const {
    std::vector<Descriptor> list;
    // Descriptors come in script order, not sorted by address, and low memory adds none when it is
    // absent.
    describeArena(low_, efi::LoaderData, list);
    list.insert(list.end(), before.begin(), before.end());
    describeArena(arena_,
                  arena_loader_data_as_conventional ? uint32_t(efi::ConventionalMemory)
                                                    : uint32_t(efi::LoaderData),
                  list);
    list.insert(list.end(), after.begin(), after.end());
    if (memmap_calls > appearing_after_reads)
        list.insert(list.end(), appearing.begin(), appearing.end());
    list.insert(list.end(), appeared_on_refusal_.begin(), appeared_on_refusal_.end());
    return list;
}

} // namespace fake_fw
