// Arbitrary bytes through every operation of the ustar reader. Every view it
// returns must lie inside the archive (names inside a header's name field,
// data on a block boundary after a header), and the operations must agree with
// one another: each listed file is found again, at or before its own place.
//
// The first byte picks how the rest becomes an archive: with its low bit
// clear, the bytes are the archive as they are; otherwise they describe
// members that a builder turns into well-formed headers, so the walk reaches
// deep archives, prefixes and odd size fields without a starting corpus. Either
// way the archive is copied to a buffer of exactly its length, so a read past
// its end is an AddressSanitizer report.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/orik/kelt/fs/ustar.hpp"
#include "tests/fuzz/fuzz_input.hpp"
#include "tests/support/ustar_builder.hpp"

namespace {

using Input = fuzz_input::Reader;

void require(bool ok) {
    if (!ok)
        __builtin_trap();
}

uint64_t offsetIn(Text archive, Text view) { return static_cast<uint64_t>(view.ptr - archive.ptr); }

bool inside(Text archive, Text view) {
    return view.ptr >= archive.ptr && view.len <= archive.len &&
           offsetIn(archive, view) <= archive.len - view.len;
}

// Reads every byte so AddressSanitizer sees a view that strays.
uint64_t touch(Text t) {
    uint64_t sum = 0;
    for (uint64_t i = 0; i < t.len; ++i)
        sum += static_cast<uint8_t>(t[i]);
    return sum;
}

// An entry the reader returned: the name lies in the name field of a header,
// the data in the blocks after that header.
void checkEntry(Text archive, const ustar::Entry& e) {
    require(inside(archive, e.name) && inside(archive, e.data));
    require(offsetIn(archive, e.name) % ustar::BLOCK_SIZE == 0);
    require(e.name.len <= ustar::NAME_LEN);
    require(offsetIn(archive, e.data) == offsetIn(archive, e.name) + ustar::BLOCK_SIZE);
    volatile uint64_t sink = touch(e.name) + touch(e.data);
    (void)sink;
}

// Members a description makes at most: well past what a listing returns, and
// few enough that a long input (the seeds are whole archives) does not turn
// into an archive a thousand headers long that every lookup walks.
constexpr uint64_t MAX_DESCRIBED = 4 * ustar::MAX_LIST;

std::vector<char> describedArchive(Input& in) {
    ustar_test::Builder b;
    const uint8_t cut = in.left > 0 ? in.p[in.left - 1] : 0;
    for (uint64_t members = 0; in.left > 0 && members < MAX_DESCRIBED; ++members) {
        const uint8_t ctrl = in.byte();
        const char types[] = {ustar::TYPE_REGULAR, ustar::TYPE_REGULAR_OLD, '5'};
        const char type = (ctrl & 3) == 3 ? static_cast<char>(in.byte()) : types[ctrl & 3];
        const std::string name = in.bytes(in.byte() % (ustar::NAME_LEN + 1));
        const std::string prefix = (ctrl & 4) ? in.bytes(in.byte() % (ustar::PREFIX_LEN + 1)) : "";
        const std::string size_field = (ctrl & 8) ? in.bytes(ustar::SIZE_LEN) : "";
        const std::string data = in.bytes(in.byte());
        b.add(name, data, type, prefix, size_field);
        if (ctrl & 16)
            b.end();
    }
    // An odd last byte cuts that many bytes off the end, leaving a member
    // short or a trailing piece of a block.
    if (!b.bytes.empty() && (cut & 1))
        b.bytes.resize(b.bytes.size() - cut % b.bytes.size());
    return b.bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    const bool described = in.byte() & 1;
    const std::string wanted = in.bytes(in.byte());
    std::vector<char> bytes;
    if (described) {
        bytes = describedArchive(in);
    } else {
        bytes.assign(reinterpret_cast<const char*>(in.p),
                     reinterpret_cast<const char*>(in.p) + in.left);
    }
    std::vector<char> exact(bytes.begin(), bytes.end());
    exact.shrink_to_fit();
    const Text archive(exact.empty() ? nullptr : exact.data(), exact.size());

    if (ustar::isUstar(archive))
        require(archive.len >= ustar::BLOCK_SIZE);

    ustar::Entry out[ustar::MAX_LIST];
    const auto listed = ustar::list(archive, out);
    bool walked_clean = false;
    if (!listed.ok()) {
        require(listed.error() == Error::Truncated);
    } else {
        require(listed.value() <= ustar::MAX_LIST);
        walked_clean = listed.value() < ustar::MAX_LIST;
        for (uint64_t i = 0; i < listed.value(); ++i) {
            const ustar::Entry& e = out[i];
            checkEntry(archive, e);
            if (i > 0)
                require(offsetIn(archive, e.name) > offsetIn(archive, out[i - 1].name));
            // The walk was clean up to this file, so a lookup of its name or
            // its full path stops at it or at an earlier file.
            const char* header = e.name.ptr;
            const Text prefix = ustar::trimNul(header + ustar::PREFIX_OFFSET, ustar::PREFIX_LEN);
            std::string path(e.name.ptr, e.name.len);
            if (!prefix.empty())
                path = std::string(prefix.ptr, prefix.len) + "/" + path;
            for (const std::string& name : {std::string(e.name.ptr, e.name.len), path}) {
                const auto found = ustar::find(archive, Text(name.data(), name.size()));
                require(found.ok() && found.value().has_value());
                checkEntry(archive, *found.value());
                require(offsetIn(archive, found.value()->name) <= offsetIn(archive, e.name));
                require(ustar::matches(found.value()->name.ptr, Text(name.data(), name.size())));
            }
        }
    }

    // The walk a file at a time meets the listed files first, in order, and
    // ends cleanly after the last one when the listing saw the whole archive.
    uint64_t offset = 0;
    for (uint64_t n = 0;; ++n) {
        const auto next = ustar::next(archive, offset);
        if (!next.ok()) {
            require(next.error() == Error::Truncated && !walked_clean);
            break;
        }
        if (!next.value()) {
            require(!listed.ok() || listed.value() == ustar::MAX_LIST || n == listed.value());
            break;
        }
        checkEntry(archive, *next.value());
        if (listed.ok() && n < listed.value())
            require(next.value()->name.ptr == out[n].name.ptr);
    }

    const Text want(wanted.data(), wanted.size());
    const auto found = ustar::find(archive, want);
    if (!found.ok()) {
        require(found.error() == Error::Truncated);
        // A listing that walked the whole archive saw no broken member.
        require(!walked_clean);
    } else if (found.value()) {
        checkEntry(archive, *found.value());
        require(ustar::matches(found.value()->name.ptr, want));
    }
    return 0;
}
