/*
 * Answers the kernel's Limine requests by building response structures in one bounded block of
 * memory. `answerAll` walks a fixed table, looks each request up in the scan result, lets its
 * handler build a response and stores that response's address in the kernel image. Two views of
 * the same memory run through the code: host pointers, used to write here, and direct-map
 * addresses, the only ones stored for the kernel to follow. Running out of space sets a flag that
 * stays set and is reported at the end, while a refused stack size stops the walk at once. The
 * memory map is only reserved here: its entries must be written through `Answers` before
 * `publishMemmap` sets their count.
 */
#include "bootmgr/answer.hpp"

#include "lib/le.hpp"
#include "lib/page.hpp"

namespace answer {

using protocol::Request;

void* Arena::take(uint64_t bytes) {
    // Rounds the offset, not the address, up to a multiple of 8, so results are aligned only if
    // `base` is. With `used` 13 and `size` 64, `at` becomes 16 and up to 48 bytes fit.
    uint64_t at = (used + 7) & ~7ull;
    // Testing `at > size` first keeps the subtraction from wrapping. A refusal leaves `used`
    // unchanged, so a later, smaller request may still succeed.
    if (at > size || size - at < bytes)
        return nullptr;
    used = at + bytes;
    auto* p = reinterpret_cast<uint8_t*>(base + at);
    // Handlers rely on this zeroing for the response fields they do not set.
    __builtin_memset(p, 0, bytes);
    return p;
}

void* Arena::takeArray(uint64_t count, uint64_t size) {
    uint64_t bytes = 0;
    // Without this check, 2^61 items of 8 bytes would wrap to a size of 0 and appear to fit.
    if (__builtin_mul_overflow(count, size, &bytes))
        return nullptr;
    return take(bytes);
}

// Null would come out as `hhdm` itself, a non-null address, so callers must test their pointer
// before converting it.
uint64_t Arena::virt(const void* p) const { return hhdm + reinterpret_cast<uintptr_t>(p); }

namespace {

// `full` is never cleared, so one failed allocation marks the whole run. `make` and `text` set it
// themselves; code that calls `arena.takeArray` directly has to set it.
struct Builder {
    uint8_t* image;
    const protocol::ScanResult& scan;
    Arena& arena;
    bool full = false;

    template <class T>
    T* make() {
        auto* p = static_cast<T*>(arena.take(sizeof(T)));
        if (p == nullptr)
            full = true;
        return p;
    }

    // Copies the string with its terminator, so "vornboot" takes 9 bytes. The result is a
    // direct-map address, to be stored but not read through here.
    const char* text(const char* s) {
        uint64_t n = 0;
        while (s[n] != '\0')
            ++n;
        auto* p = static_cast<char*>(arena.take(n + 1));
        if (p == nullptr) {
            full = true;
            return nullptr;
        }
        __builtin_memcpy(p, s, n + 1);
        return reinterpret_cast<const char*>(arena.virt(p));
    }

    template <class T>
    T* virt(T* p) {
        return reinterpret_cast<T*>(arena.virt(p));
    }

    uint8_t* request(Request r) {
        uint64_t at = scan.offsetOf(r);
        return at == protocol::NOT_FOUND ? nullptr : image + at;
    }

    // Stores the response's direct-map address into the request.
    void publish(uint8_t* req, const void* response) {
        uint64_t v = arena.virt(response);
        // The response word sits at the same offset in every Limine request, so one type's offset
        // serves them all. Copying bytes asks nothing of the request's alignment.
        __builtin_memcpy(req + offsetof(limine::HhdmRequest, response), &v, 8);
    }
};

// What every answer is built with and into. An answer returns its response,
// or null when it gives none (nothing to tell, or the block is full: then
// `full` is set).
struct Work {
    Builder& b;
    const Facts& facts;
    Answers& a;
    Failure failure = Failure::none; // a refusal that ends the answering
};

const void* answerHhdm(Work& w, uint8_t*) {
    auto* r = w.b.make<limine::HhdmResponse>();
    if (r != nullptr)
        r->offset = w.b.arena.hhdm;
    return r;
}

// The entries are reserved now, for the capacity; the flow fills them and
// their count from the last memory-map reading (publishMemmap).
const void* answerMemmap(Work& w, uint8_t*) {
    const uint64_t capacity = w.facts.memmap_capacity;
    auto* r = w.b.make<limine::MemmapResponse>();
    auto* entries = static_cast<limine::MemmapEntry*>(
        w.b.arena.takeArray(capacity, sizeof(limine::MemmapEntry)));
    auto* pointers = static_cast<limine::MemmapEntry**>(
        w.b.arena.takeArray(capacity, sizeof(limine::MemmapEntry*)));
    if (entries == nullptr || pointers == nullptr)
        w.b.full = true;
    if (r == nullptr || entries == nullptr || pointers == nullptr)
        return nullptr;
    // Pointers are set for the whole capacity, so filling the map later needs only the entries and
    // the count. Until then the zeroed count shows the kernel an empty list.
    for (uint64_t i = 0; i < capacity; ++i)
        pointers[i] = w.b.virt(&entries[i]);
    r->entries = w.b.virt(pointers);
    // These stay host pointers, because the flow writes through them later.
    w.a.memmap = r;
    w.a.entries = entries;
    return r;
}

// A response's list of one item: the item, then the one pointer to it, taken
// from the block in that order; `list` (the pointer's address as the kernel
// sees it) is null when the block ran out.
template <typename T>
struct ListOfOne {
    T* item = nullptr;
    T** list = nullptr;
};

// A non-null `list` implies a non-null `item`, so callers need to test only `list`.
template <typename T>
ListOfOne<T> listOfOne(Builder& b) {
    T* item = b.make<T>();
    T** slot = b.make<T*>();
    if (item == nullptr || slot == nullptr)
        return {};
    *slot = b.virt(item);
    return {item, b.virt(slot)};
}

const void* answerFramebuffer(Work& w, uint8_t*) {
    if (!w.facts.has_framebuffer)
        return nullptr;
    auto* r = w.b.make<limine::FramebufferResponse>();
    const ListOfOne<limine::Framebuffer> fb = listOfOne<limine::Framebuffer>(w.b);
    // No need to set `full` here: `make` did so for whichever piece is missing.
    if (r == nullptr || fb.list == nullptr)
        return nullptr;
    *fb.item = w.facts.framebuffer;
    r->framebuffer_count = 1;
    r->framebuffers = fb.list;
    return r;
}

const void* answerRsdp(Work& w, uint8_t*) {
    if (w.facts.rsdp == 0)
        return nullptr;
    auto* r = w.b.make<limine::RsdpResponse>();
    if (r != nullptr)
        r->address = w.b.arena.hhdm + w.facts.rsdp;
    return r;
}

const void* answerSmbios(Work& w, uint8_t*) {
    const uint64_t hhdm = w.b.arena.hhdm;
    const uint64_t at32 = w.facts.smbios32, at64 = w.facts.smbios64;
    if (at32 == 0 && at64 == 0)
        return nullptr;
    auto* r = w.b.make<limine::SmbiosResponse>();
    if (r != nullptr) {
        // Zero stays zero, so a missing entry point is not turned into the valid-looking address
        // `hhdm`.
        r->entry_32 = at32 == 0 ? 0 : hhdm + at32;
        r->entry_64 = at64 == 0 ? 0 : hhdm + at64;
    }
    return r;
}

const void* answerExecutableAddress(Work& w, uint8_t*) {
    auto* r = w.b.make<limine::ExecutableAddressResponse>();
    if (r != nullptr) {
        r->physical_base = w.facts.kernel_phys;
        r->virtual_base = w.facts.kernel_virt;
    }
    return r;
}

// The strings are copied into the block so that the kernel reaches them through the direct map
// like the response itself.
const void* answerBootloaderInfo(Work& w, uint8_t*) {
    auto* r = w.b.make<limine::BootloaderInfoResponse>();
    const char* name = w.b.text(MANAGER_NAME);
    const char* version = w.b.text(MANAGER_VERSION);
    if (r == nullptr || name == nullptr || version == nullptr)
        return nullptr;
    r->name = name;
    r->version = version;
    return r;
}

const void* answerModule(Work& w, uint8_t*) {
    if (!w.facts.module)
        return nullptr;
    auto* r = w.b.make<limine::ModuleResponse>();
    const ListOfOne<limine::File> file = listOfOne<limine::File>(w.b);
    const char* path = w.b.text(MODULE_PATH);
    const char* string = w.b.text(MODULE_STRING);
    if (r == nullptr || file.list == nullptr || path == nullptr || string == nullptr)
        return nullptr;
    // Only the description is built here; the module's bytes stay where they were loaded.
    file.item->address = w.b.arena.hhdm + w.facts.module_phys;
    file.item->size = w.facts.module_size;
    file.item->path = path;
    file.item->string = string;
    r->module_count = 1;
    r->modules = file.list;
    return r;
}

// Every processor's stack: the larger of the default and the request,
// rounded up to whole pages.
const void* answerStackSize(Work& w, uint8_t* req) {
    const uint64_t wanted = le::u64(req + offsetof(limine::StackSizeRequest, stack_size));
    // The limit also keeps the rounding below from overflowing.
    if (wanted > MAX_STACK_BYTES) {
        w.failure = Failure::stack_too_large;
        return nullptr;
    }
    // A request of 65536 or less keeps the default; 65537 is rounded up to 69632, which is 17
    // pages.
    if (wanted > w.a.stack_size)
        w.a.stack_size = (wanted + PAGE_SIZE - 1) & ~(PAGE_SIZE - 1);
    return w.b.make<limine::StackSizeResponse>();
}

// The processors in the order of Facts::cpus. The response is published only
// when every record fit, since the processors' start reads them all.
const void* answerMp(Work& w, uint8_t*) {
    const Facts& f = w.facts;
    auto* r = w.b.make<limine::MpResponse>();
    auto* list =
        static_cast<limine::MpInfo**>(w.b.arena.takeArray(f.cpu_count, sizeof(limine::MpInfo*)));
    // An empty list is no failure, so a null array counts as running out only when there are
    // processors to list.
    if (list == nullptr && f.cpu_count != 0)
        w.b.full = true;
    if (r == nullptr || (list == nullptr && f.cpu_count != 0))
        return nullptr;
    for (uint64_t i = 0; i < f.cpu_count && i < MAX_CPUS; ++i) {
        auto* info = w.b.make<limine::MpInfo>();
        if (info == nullptr)
            break;
        info->processor_id = f.cpus[i].processor_id;
        info->lapic_id = f.cpus[i].lapic_id;
        // The same record is kept twice: its host address for the boot flow, its direct-map
        // address for the kernel.
        w.a.cpu_info[i] = info;
        list[i] = w.b.virt(info);
    }
    r->bsp_lapic_id = f.bsp_lapic_id;
    r->cpu_count = f.cpu_count;
    r->cpus = f.cpu_count == 0 ? nullptr : w.b.virt(list);
    // This catches the early `break` above, and also any earlier answer that ran out of space,
    // since `full` is shared by the whole run.
    if (w.b.full)
        return nullptr;
    w.a.mp = r;
    return r;
}

// The requests vornboot answers, in the order their memory is taken from
// the block.
struct Kind {
    Request request;
    const void* (*answer)(Work&, uint8_t* req);
};
// `mp` comes last, so its check of `full` covers every other answer. A request without a row here
// keeps its response word untouched.
constexpr Kind KINDS[] = {
    {Request::hhdm, answerHhdm},
    {Request::memmap, answerMemmap},
    {Request::framebuffer, answerFramebuffer},
    {Request::rsdp, answerRsdp},
    {Request::smbios, answerSmbios},
    {Request::executable_address, answerExecutableAddress},
    {Request::bootloader_info, answerBootloaderInfo},
    {Request::module, answerModule},
    {Request::stack_size, answerStackSize},
    {Request::mp, answerMp},
};

} // namespace

Failure answerAll(uint8_t* image, const protocol::ScanResult& scan, Arena& arena,
                  const Facts& facts, Answers* out) {
    Builder b{image, scan, arena};
    *out = Answers{};
    Work w{b, facts, *out};
    for (const Kind& kind : KINDS) {
        uint8_t* req = b.request(kind.request);
        if (req == nullptr)
            continue;
        const void* response = kind.answer(w, req);
        // Tested before the null response, which a refusal also returns and which would otherwise
        // be skipped as nothing to tell.
        if (w.failure != Failure::none)
            return w.failure;
        if (response == nullptr)
            continue;
        b.publish(req, response);
        ++out->answered;
    }
    // Running out does not stop the loop, so some requests may already hold responses when
    // `arena_full` is returned.
    return b.full ? Failure::arena_full : Failure::none;
}

// `count` must not exceed the reserved capacity, as no entry pointers exist beyond it. Does
// nothing when no memory map response was built.
void publishMemmap(Answers& a, uint64_t count) {
    if (a.memmap != nullptr)
        a.memmap->entry_count = count;
}

} // namespace answer
