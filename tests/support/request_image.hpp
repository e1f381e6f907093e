// Loaded kernel images for the boot manager's tests: a list of 64-bit words
// holding markers, requests and the base-revision tag where a test puts them,
// and the same words as the data segment of an ELF kernel file.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "limine_ids.hpp"

namespace request_image {

// The requests the boot manager knows, in the order of protocol::Request.
inline const std::array<uint64_t, 4>* const KNOWN_IDS[] = {
    &limine_ids::MP_REQUEST,
    &limine_ids::HHDM_REQUEST,
    &limine_ids::MEMMAP_REQUEST,
    &limine_ids::FRAMEBUFFER_REQUEST,
    &limine_ids::RSDP_REQUEST,
    &limine_ids::SMBIOS_REQUEST,
    &limine_ids::EXECUTABLE_ADDRESS_REQUEST,
    &limine_ids::BOOTLOADER_INFO_REQUEST,
    &limine_ids::MODULE_REQUEST,
    &limine_ids::STACK_SIZE_REQUEST,
};

struct Image {
    std::vector<uint64_t> words;

    // Index of the first word each call added.
    size_t add(std::initializer_list<uint64_t> ws) {
        size_t at = words.size();
        words.insert(words.end(), ws.begin(), ws.end());
        return at;
    }
    size_t filler(size_t n = 1) {
        size_t at = words.size();
        for (size_t i = 0; i < n; ++i)
            words.push_back(0x1111111111111111ull * (i % 15 + 1));
        return at;
    }
    size_t startMarker() {
        const auto& m = limine_ids::REQUESTS_START_MARKER;
        return add({m[0], m[1], m[2], m[3]});
    }
    size_t endMarker() {
        const auto& m = limine_ids::REQUESTS_END_MARKER;
        return add({m[0], m[1]});
    }
    size_t tag(uint64_t revision) {
        const auto& m = limine_ids::BASE_REVISION_MAGIC;
        return add({m[0], m[1], revision});
    }
    // A request: identifier, revision 0, response 0, then `extra` words.
    size_t request(const std::array<uint64_t, 4>& id, std::initializer_list<uint64_t> extra = {}) {
        size_t at = add({id[0], id[1], id[2], id[3], 0, 0});
        words.insert(words.end(), extra.begin(), extra.end());
        return at;
    }
    size_t unknownRequest(uint64_t a, uint64_t b) {
        return request({limine_ids::COMMON_MAGIC[0], limine_ids::COMMON_MAGIC[1], a, b});
    }

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words.data()); }
    uint64_t size() const { return words.size() * 8; }
};

// Every request the kernel places, between the markers, in the kernel's order.
struct KernelRequests {
    Image image;
    size_t mp, tag, hhdm, memmap, framebuffer, rsdp, smbios, executable_address, bootloader_info,
        module, stack_size;

    explicit KernelRequests(uint64_t revision = 6, uint64_t stack_size_value = 65536) {
        namespace ids = limine_ids;
        image.filler(3);
        image.startMarker();
        mp = image.request(ids::MP_REQUEST, {0});
        tag = image.tag(revision);
        hhdm = image.request(ids::HHDM_REQUEST);
        memmap = image.request(ids::MEMMAP_REQUEST);
        framebuffer = image.request(ids::FRAMEBUFFER_REQUEST);
        rsdp = image.request(ids::RSDP_REQUEST);
        smbios = image.request(ids::SMBIOS_REQUEST);
        executable_address = image.request(ids::EXECUTABLE_ADDRESS_REQUEST);
        bootloader_info = image.request(ids::BOOTLOADER_INFO_REQUEST);
        module = image.request(ids::MODULE_REQUEST, {0, 0});
        stack_size = image.request(ids::STACK_SIZE_REQUEST, {stack_size_value});
        image.endMarker();
        image.filler(2);
    }

    // The response word of the request whose first word is words[at].
    uint64_t response(size_t at) const { return image.words[at + 5]; }
};

} // namespace request_image
