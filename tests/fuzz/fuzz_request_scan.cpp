// vornboot's request scanner and configuration reader on arbitrary input. The
// input is read as a list of tokens (markers, the tag, known and unknown
// requests, filler words) laid out as a loaded image, so every branch of the
// scan is reached without a starting corpus; the raw bytes also go to the scanner
// at a 4-byte offset and to the configuration reader.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bootmgr/protocol.hpp"
#include "tests/support/request_image.hpp"

namespace {

using request_image::KNOWN_IDS;

std::vector<uint64_t> image(const uint8_t* data, size_t size) {
    request_image::Image im;
    for (size_t i = 0; i < size; ++i) {
        uint8_t t = data[i];
        if (t == 0) {
            im.startMarker();
        } else if (t == 1) {
            im.endMarker();
        } else if (t == 2) {
            im.tag(6);
        } else if (t < 13) {
            im.request(*KNOWN_IDS[t - 3]);
        } else if (t < 20) {
            uint64_t b = i + 1 < size ? data[++i] : 0;
            im.unknownRequest(t, b);
        } else {
            im.words.push_back(t);
        }
    }
    return im.words;
}

void check(const uint8_t* bytes, uint64_t size) {
    protocol::ScanResult r = protocol::scan(bytes, size);
    if (r.window_begin > r.window_end || r.window_end > size ||
        r.requests > protocol::MAX_REQUESTS || r.unknown > r.requests)
        __builtin_trap();
    if (r.error != protocol::ScanError::none)
        return;
    for (uint64_t i = 0; i < protocol::KNOWN_REQUESTS; ++i) {
        uint64_t at = r.at[i];
        if (at == protocol::NOT_FOUND)
            continue;
        uint64_t w[4];
        if (at % 8 != 0 || at < r.window_begin || at + 0x30 > r.window_end)
            __builtin_trap();
        std::memcpy(w, bytes + at, 32);
        const auto& id = *KNOWN_IDS[i];
        if (w[0] != id[0] || w[1] != id[1] || w[2] != id[2] || w[3] != id[3])
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint64_t> words = image(data, size);
    check(reinterpret_cast<const uint8_t*>(words.data()), words.size() * 8);

    std::vector<uint8_t> shifted(size + 4);
    if (size > 0)
        std::memcpy(shifted.data() + 4, data, size);
    check(shifted.data(), shifted.size());

    protocol::Config c = protocol::parseConfig(Text(reinterpret_cast<const char*>(data), size));
    const char* begin = reinterpret_cast<const char*>(data);
    if (!c.bad_line.empty() &&
        (c.bad_line.ptr < begin || c.bad_line.ptr + c.bad_line.len > begin + size))
        __builtin_trap();
    if (c.highest_revision < protocol::LOWEST_REVISION ||
        c.highest_revision > protocol::HIGHEST_REVISION)
        __builtin_trap();
    return 0;
}
