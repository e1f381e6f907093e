#include "bootmgr/answer.hpp"

#include "lib/le.hpp"
#include "lib/page.hpp"

namespace answer {

using protocol::Request;

void* Arena::take(uint64_t bytes) {
    uint64_t at = (used + 7) & ~7ull;
    if (at > size || size - at < bytes)
        return nullptr;
    used = at + bytes;
    auto* p = reinterpret_cast<uint8_t*>(base + at);
    __builtin_memset(p, 0, bytes);
    return p;
}

void* Arena::takeArray(uint64_t count, uint64_t size) {
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes))
        return nullptr;
    return take(bytes);
}

uint64_t Arena::virt(const void* p) const { return hhdm + reinterpret_cast<uintptr_t>(p); }

namespace {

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
        __builtin_memcpy(req + offsetof(limine::HhdmRequest, response), &v, 8);
    }
};

} // namespace

Failure answerAll(uint8_t* image, const protocol::ScanResult& scan, Arena& arena,
                  const Facts& facts, Answers* out) {
    Builder b{image, scan, arena};
    Answers& a = *out;
    a = Answers{};
    auto done = [&](uint8_t* req, const void* resp) {
        if (resp == nullptr)
            return;
        b.publish(req, resp);
        ++a.answered;
    };

    if (uint8_t* req = b.request(Request::hhdm)) {
        auto* r = b.make<limine::HhdmResponse>();
        if (r != nullptr)
            r->offset = arena.hhdm;
        done(req, r);
    }
    if (uint8_t* req = b.request(Request::memmap)) {
        auto* r = b.make<limine::MemmapResponse>();
        auto* entries = static_cast<limine::MemmapEntry*>(
            arena.takeArray(facts.memmap_capacity, sizeof(limine::MemmapEntry)));
        auto* pointers = static_cast<limine::MemmapEntry**>(
            arena.takeArray(facts.memmap_capacity, sizeof(limine::MemmapEntry*)));
        if (entries == nullptr || pointers == nullptr)
            b.full = true;
        if (r != nullptr && entries != nullptr && pointers != nullptr) {
            for (uint64_t i = 0; i < facts.memmap_capacity; ++i)
                pointers[i] = b.virt(&entries[i]);
            r->entries = b.virt(pointers);
            a.memmap = r;
            a.entries = entries;
            done(req, r);
        }
    }
    if (uint8_t* req = b.request(Request::framebuffer); req != nullptr && facts.has_framebuffer) {
        auto* r = b.make<limine::FramebufferResponse>();
        auto* fb = b.make<limine::Framebuffer>();
        auto* list = b.make<limine::Framebuffer*>();
        if (r != nullptr && fb != nullptr && list != nullptr) {
            *fb = facts.framebuffer;
            *list = b.virt(fb);
            r->framebuffer_count = 1;
            r->framebuffers = b.virt(list);
            done(req, r);
        }
    }
    if (uint8_t* req = b.request(Request::rsdp); req != nullptr && facts.rsdp != 0) {
        auto* r = b.make<limine::RsdpResponse>();
        if (r != nullptr)
            r->address = arena.hhdm + facts.rsdp;
        done(req, r);
    }
    if (uint8_t* req = b.request(Request::smbios);
        req != nullptr && (facts.smbios32 != 0 || facts.smbios64 != 0)) {
        auto* r = b.make<limine::SmbiosResponse>();
        if (r != nullptr) {
            r->entry_32 = facts.smbios32 == 0 ? 0 : arena.hhdm + facts.smbios32;
            r->entry_64 = facts.smbios64 == 0 ? 0 : arena.hhdm + facts.smbios64;
        }
        done(req, r);
    }
    if (uint8_t* req = b.request(Request::executable_address)) {
        auto* r = b.make<limine::ExecutableAddressResponse>();
        if (r != nullptr) {
            r->physical_base = facts.kernel_phys;
            r->virtual_base = facts.kernel_virt;
        }
        done(req, r);
    }
    if (uint8_t* req = b.request(Request::bootloader_info)) {
        auto* r = b.make<limine::BootloaderInfoResponse>();
        const char* name = b.text(MANAGER_NAME);
        const char* version = b.text(MANAGER_VERSION);
        if (r != nullptr && name != nullptr && version != nullptr) {
            r->name = name;
            r->version = version;
            done(req, r);
        }
    }
    if (uint8_t* req = b.request(Request::module); req != nullptr && facts.module) {
        auto* r = b.make<limine::ModuleResponse>();
        auto* file = b.make<limine::File>();
        auto* list = b.make<limine::File*>();
        const char* path = b.text(MODULE_PATH);
        const char* string = b.text(MODULE_STRING);
        if (r != nullptr && file != nullptr && list != nullptr && path != nullptr &&
            string != nullptr) {
            file->address = arena.hhdm + facts.module_phys;
            file->size = facts.module_size;
            file->path = path;
            file->string = string;
            *list = b.virt(file);
            r->module_count = 1;
            r->modules = b.virt(list);
            done(req, r);
        }
    }
    if (uint8_t* req = b.request(Request::stack_size)) {
        uint64_t wanted = le::u64(req + offsetof(limine::StackSizeRequest, stack_size));
        if (wanted > MAX_STACK_BYTES)
            return Failure::stack_too_large;
        if (wanted > a.stack_size)
            a.stack_size = (wanted + PAGE_SIZE - 1) & ~(PAGE_SIZE - 1);
        done(req, b.make<limine::StackSizeResponse>());
    }
    if (uint8_t* req = b.request(Request::mp)) {
        auto* r = b.make<limine::MpResponse>();
        auto* list = static_cast<limine::MpInfo**>(
            arena.takeArray(facts.cpu_count, sizeof(limine::MpInfo*)));
        if (list == nullptr && facts.cpu_count != 0)
            b.full = true;
        if (r != nullptr && (list != nullptr || facts.cpu_count == 0)) {
            for (uint64_t i = 0; i < facts.cpu_count && i < MAX_CPUS; ++i) {
                auto* info = b.make<limine::MpInfo>();
                if (info == nullptr)
                    break;
                info->processor_id = facts.cpus[i].processor_id;
                info->lapic_id = facts.cpus[i].lapic_id;
                a.cpu_info[i] = info;
                list[i] = b.virt(info);
            }
            r->bsp_lapic_id = facts.bsp_lapic_id;
            r->cpu_count = facts.cpu_count;
            r->cpus = facts.cpu_count == 0 ? nullptr : b.virt(list);
            if (!b.full) {
                a.mp = r;
                done(req, r);
            }
        }
    }
    return b.full ? Failure::arena_full : Failure::none;
}

void publishMemmap(Answers& a, uint64_t count) {
    if (a.memmap != nullptr)
        a.memmap->entry_count = count;
}

} // namespace answer
