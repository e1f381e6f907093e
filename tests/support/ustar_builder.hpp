// Builds ustar archives in memory for the tests and the fuzzer: 512-byte
// headers with the magic, an octal size and a correct checksum, each member's
// data padded to the next block.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/orik/kelt/fs/ustar.hpp"

namespace ustar_test {

class Builder {
  public:
    // Appends a member; names and prefixes longer than their fields are cut.
    // `size_field` is written as the size field's bytes; empty means the
    // data's length in octal.
    Builder& add(const std::string& name, const std::string& data, char type = ustar::TYPE_REGULAR,
                 const std::string& prefix = "", const std::string& size_field = "") {
        char header[ustar::BLOCK_SIZE] = {};
        put(header + ustar::NAME_OFFSET, ustar::NAME_LEN, name);
        put(header + 100, 8, "0000644");      // mode
        put(header + 108, 8, "0000000");      // uid
        put(header + 116, 8, "0000000");      // gid
        put(header + 136, 12, "00000000000"); // mtime
        std::string size = size_field;
        if (size.empty()) {
            char octal[ustar::SIZE_LEN + 1];
            std::snprintf(octal, sizeof octal, "%011llo",
                          static_cast<unsigned long long>(data.size()));
            size = octal;
        }
        put(header + ustar::SIZE_OFFSET, ustar::SIZE_LEN, size);
        header[ustar::TYPEFLAG_OFFSET] = type;
        put(header + ustar::MAGIC_OFFSET, 6, std::string("ustar\0", 6));
        put(header + 263, 2, "00"); // version
        put(header + ustar::PREFIX_OFFSET, ustar::PREFIX_LEN, prefix);
        // The checksum: the byte sum of the header with its own field as blanks.
        std::memset(header + CHKSUM_OFFSET, ' ', 8);
        unsigned sum = 0;
        for (char c : header)
            sum += static_cast<uint8_t>(c);
        std::snprintf(header + CHKSUM_OFFSET, 8, "%06o", sum);
        header[CHKSUM_OFFSET + 7] = ' ';
        bytes.insert(bytes.end(), header, header + sizeof header);
        bytes.insert(bytes.end(), data.begin(), data.end());
        bytes.resize(bytes.size() + ustar::roundUp(data.size()) - data.size(), '\0');
        return *this;
    }

    // The customary end: two zero blocks.
    Builder& end() {
        bytes.resize(bytes.size() + 2 * ustar::BLOCK_SIZE, '\0');
        return *this;
    }

    Text archive() const { return Text(bytes.data(), bytes.size()); }

    static constexpr uint64_t CHKSUM_OFFSET = 148;
    std::vector<char> bytes;

  private:
    static void put(char* field, uint64_t len, const std::string& s) {
        std::memcpy(field, s.data(), std::min<uint64_t>(len, s.size()));
    }
};

// A package archive as the kernel reads one: the control text and a payload
// member data.tar.zst holding `payload`.
inline std::string package(const std::string& control, const std::string& payload = "payload") {
    Builder b;
    b.add("vnx.control", control).add("data.tar.zst", payload).end();
    return std::string(b.bytes.begin(), b.bytes.end());
}

} // namespace ustar_test
