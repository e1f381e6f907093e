#include "bootmgr/protocol.hpp"

#include "lib/le.hpp"
#include "lib/page.hpp"
#include "limine_ids.hpp"

namespace protocol {

namespace {

namespace ids = limine_ids::words;

uint64_t word(const uint8_t* image, uint64_t at) { return le::u64(image + at); }

// True when the `n` words at image[at] are `want` (and fit in the image).
bool wordsAt(const uint8_t* image, uint64_t size, uint64_t at, const uint64_t* want, uint64_t n) {
    if (at > size || (size - at) / 8 < n)
        return false;
    for (uint64_t i = 0; i < n; ++i)
        if (word(image, at + 8 * i) != want[i])
            return false;
    return true;
}

struct KnownId {
    Request request;
    const uint64_t* id;
    uint64_t size; // of the whole request, header and fields
};

constexpr KnownId KNOWN[KNOWN_REQUESTS] = {
    {Request::mp, ids::MP_REQUEST, sizeof(limine::MpRequest)},
    {Request::hhdm, ids::HHDM_REQUEST, sizeof(limine::HhdmRequest)},
    {Request::memmap, ids::MEMMAP_REQUEST, sizeof(limine::MemmapRequest)},
    {Request::framebuffer, ids::FRAMEBUFFER_REQUEST, sizeof(limine::FramebufferRequest)},
    {Request::rsdp, ids::RSDP_REQUEST, sizeof(limine::RsdpRequest)},
    {Request::smbios, ids::SMBIOS_REQUEST, sizeof(limine::SmbiosRequest)},
    {Request::executable_address, ids::EXECUTABLE_ADDRESS_REQUEST,
     sizeof(limine::ExecutableAddressRequest)},
    {Request::bootloader_info, ids::BOOTLOADER_INFO_REQUEST, sizeof(limine::BootloaderInfoRequest)},
    {Request::module, ids::MODULE_REQUEST, sizeof(limine::ModuleRequest)},
    {Request::stack_size, ids::STACK_SIZE_REQUEST, sizeof(limine::StackSizeRequest)},
};

// The size of a request header: identifier, revision, response.
constexpr uint64_t REQUEST_HEADER = 0x30;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

Text trim(Text t) {
    while (t.len > 0 && isSpace(t.ptr[0]))
        t = Text(t.ptr + 1, t.len - 1);
    while (t.len > 0 && isSpace(t.ptr[t.len - 1]))
        t = Text(t.ptr, t.len - 1);
    return t;
}

bool parseDecimal(Text t, uint64_t* out) {
    if (t.len == 0 || t.len > 4)
        return false;
    uint64_t v = 0;
    for (uint64_t i = 0; i < t.len; ++i) {
        if (t.ptr[i] < '0' || t.ptr[i] > '9')
            return false;
        v = v * 10 + uint64_t(t.ptr[i] - '0');
    }
    *out = v;
    return true;
}

// Applies one non-empty, comment-free line; false when it cannot be read.
bool applyLine(Config& c, Text line) {
    uint64_t eq = 0;
    while (eq < line.len && line.ptr[eq] != '=')
        ++eq;
    if (eq == line.len)
        return false;
    Text key = trim(Text(line.ptr, eq));
    Text value = trim(Text(line.ptr + eq + 1, line.len - eq - 1));
    if (key == "revision") {
        uint64_t v = 0;
        if (!parseDecimal(value, &v) || v < LOWEST_REVISION || v > HIGHEST_REVISION)
            return false;
        c.highest_revision = v;
        return true;
    }
    if (key == "module") {
        if (value == "yes")
            c.module = true;
        else if (value == "no")
            c.module = false;
        else
            return false;
        return true;
    }
    if (key == "chain") {
        if (value.empty())
            return false;
        c.chain = value;
        return true;
    }
    return false;
}

bool pageAligned(uint64_t type) {
    return type == limine::MEMMAP_USABLE || type == limine::MEMMAP_BOOTLOADER_RECLAIMABLE;
}

} // namespace

ScanResult scan(const uint8_t* image, uint64_t size) {
    ScanResult r;
    for (uint64_t& a : r.at)
        a = NOT_FOUND;
    uint64_t last = size & ~7ull;

    // The window: behind the last start marker, up to the first end marker.
    r.window_begin = 0;
    for (uint64_t at = 0; at < last; at += 8)
        if (wordsAt(image, size, at, ids::REQUESTS_START_MARKER, 4))
            r.window_begin = at + 32;
    r.window_end = last;
    for (uint64_t at = r.window_begin; at < last; at += 8)
        if (wordsAt(image, size, at, ids::REQUESTS_END_MARKER, 2)) {
            r.window_end = at;
            break;
        }

    uint64_t seen[MAX_REQUESTS][2];
    for (uint64_t at = r.window_begin; at < r.window_end; at += 8) {
        if (r.tag_at == NOT_FOUND &&
            wordsAt(image, r.window_end, at, ids::BASE_REVISION_MAGIC, 2) &&
            r.window_end - at >= 24) {
            r.tag_at = at;
            at += 16;
            continue;
        }
        if (!wordsAt(image, r.window_end, at, ids::COMMON_MAGIC, 2) ||
            r.window_end - at < REQUEST_HEADER)
            continue;
        uint64_t a = word(image, at + 16), b = word(image, at + 24);
        for (uint64_t i = 0; i < r.requests; ++i)
            if (seen[i][0] == a && seen[i][1] == b) {
                r.error = ScanError::duplicate_request;
                return r;
            }
        if (r.requests == MAX_REQUESTS) {
            r.error = ScanError::too_many_requests;
            return r;
        }
        seen[r.requests][0] = a;
        seen[r.requests][1] = b;
        ++r.requests;
        bool known = false;
        for (const KnownId& k : KNOWN)
            // One cut short by the window's end is not answered: its fields
            // would lie outside.
            if (k.id[2] == a && k.id[3] == b && r.window_end - at >= k.size) {
                r.at[static_cast<uint8_t>(k.request)] = at;
                known = true;
            }
        if (!known)
            ++r.unknown;
        at += REQUEST_HEADER - 8;
    }
    return r;
}

TagAnswer answerTag(volatile uint64_t* tag, uint64_t highest, uint64_t* used) {
    if (tag == nullptr) {
        *used = 0;
        return TagAnswer::absent;
    }
    uint64_t wanted = tag[2];
    if (wanted < LOWEST_REVISION) {
        *used = wanted;
        return TagAnswer::too_old;
    }
    if (wanted > highest) {
        tag[1] = highest;
        *used = highest;
        return TagAnswer::too_new;
    }
    tag[1] = wanted;
    tag[2] = 0;
    *used = wanted;
    return TagAnswer::granted;
}

Config parseConfig(Text text) {
    Config c;
    uint64_t start = 0;
    while (start < text.len) {
        uint64_t end = start;
        while (end < text.len && text.ptr[end] != '\n')
            ++end;
        Text line(text.ptr + start, end - start);
        uint64_t hash = 0;
        while (hash < line.len && line.ptr[hash] != '#')
            ++hash;
        Text content = trim(Text(line.ptr, hash));
        if (!content.empty() && !applyLine(c, content) && c.bad_line.empty())
            c.bad_line = trim(line);
        start = end + 1;
    }
    return c;
}

uint64_t limineTypeOf(uint32_t efi_type) {
    switch (efi_type) {
    case efi::LoaderCode:
    case efi::LoaderData:
    case efi::BootServicesCode:
    case efi::BootServicesData:
        return limine::MEMMAP_BOOTLOADER_RECLAIMABLE;
    case efi::RuntimeServicesCode:
    case efi::RuntimeServicesData:
        return limine::MEMMAP_RESERVED_MAPPED;
    case efi::ConventionalMemory:
        return limine::MEMMAP_USABLE;
    case efi::ACPIReclaimMemory:
        return limine::MEMMAP_ACPI_RECLAIMABLE;
    case efi::ACPIMemoryNVS:
        return limine::MEMMAP_ACPI_NVS;
    case efi::UnusableMemory:
        return limine::MEMMAP_BAD_MEMORY;
    default:
        return limine::MEMMAP_RESERVED;
    }
}

uint64_t memmapCapacity(uint64_t descriptors, uint64_t carves) {
    // Each carve can split one range in two and adds itself.
    return descriptors + 2 * carves;
}

uint64_t buildMemmap(const memmap::MemoryMapView& view, const Carve* carves, uint64_t carve_count,
                     limine::MemmapEntry* out, uint64_t capacity) {
    uint64_t n = 0;
    // Inserts in base order; equal bases keep their arrival order. The kinds
    // the kernel may allocate from keep only their whole pages, before they
    // are placed, so the order holds for what is kept.
    auto put = [&](uint64_t base, uint64_t len, uint64_t type) {
        if (pageAligned(type)) {
            // In page numbers: base + len does not wrap (checked by the caller).
            const uint64_t first = base / PAGE_SIZE + (base % PAGE_SIZE != 0);
            const uint64_t last = (base + len) / PAGE_SIZE;
            if (last <= first)
                return true;
            base = first * PAGE_SIZE;
            len = (last - first) * PAGE_SIZE;
        }
        if (len == 0)
            return true;
        if (n == capacity)
            return false;
        uint64_t at = n;
        while (at > 0 && out[at - 1].base > base) {
            out[at] = out[at - 1];
            --at;
        }
        out[at] = limine::MemmapEntry{base, len, type};
        ++n;
        return true;
    };

    for (uint64_t i = 0; i < view.count; ++i) {
        const efi::MemoryDescriptor& d = memmap::descriptorAt(view, i);
        if (d.number_of_pages == 0)
            continue;
        memmap::Range r = memmap::descriptorRange(d);
        uint64_t type = limineTypeOf(d.type);
        // The parts of the range no carve covers, in order; carves are few.
        uint64_t cursor = r.base, end = r.base + r.len;
        while (cursor < end) {
            uint64_t next_start = end, next_end = end;
            for (uint64_t c = 0; c < carve_count; ++c) {
                uint64_t cs = carves[c].base, ce = carves[c].base + carves[c].len;
                if (ce <= cursor || cs >= end || carves[c].len == 0)
                    continue;
                uint64_t s = cs > cursor ? cs : cursor;
                if (s < next_start) {
                    next_start = s;
                    next_end = ce < end ? ce : end;
                }
            }
            if (!put(cursor, next_start - cursor, type))
                return NOT_FOUND;
            cursor = next_end > next_start ? next_end : end;
        }
    }
    for (uint64_t c = 0; c < carve_count; ++c)
        if (!put(carves[c].base, carves[c].len, carves[c].type))
            return NOT_FOUND;

    // Neighbours of one type fold together.
    uint64_t kept = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const limine::MemmapEntry e = out[i];
        if (kept > 0) {
            limine::MemmapEntry& last = out[kept - 1];
            if (last.type == e.type && last.base + last.length == e.base) {
                last.length += e.length;
                continue;
            }
        }
        out[kept++] = e;
    }
    return kept;
}

} // namespace protocol
