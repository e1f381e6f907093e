#include "tools/vnx/ustar_writer.hpp"

#include <cstdio>
#include <cstring>

#include "kernel/orik/kelt/fs/ustar.hpp"

namespace ustar_writer {

namespace {

// Fields the reader does not look at, which the writer fills all the same.
constexpr std::size_t MODE_OFFSET = 100;
constexpr std::size_t UID_OFFSET = 108;
constexpr std::size_t GID_OFFSET = 116;
constexpr std::size_t MTIME_OFFSET = 136;
constexpr std::size_t CHKSUM_OFFSET = 148;
constexpr std::size_t VERSION_OFFSET = 263;
constexpr std::size_t DEVMAJOR_OFFSET = 329;
constexpr std::size_t DEVMINOR_OFFSET = 337;

// The largest size 11 octal digits hold.
constexpr unsigned long long MAX_SIZE = (1ull << 33) - 1;

// `value` as `digits` octal digits and a NUL.
void putOctal(char* field, std::size_t digits, unsigned long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(digits), value);
    std::memcpy(field, text, digits + 1);
}

} // namespace

std::optional<SplitPath> split(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    if (path.size() <= ustar::NAME_LEN)
        return SplitPath{"", path};
    // The shortest prefix that leaves at most NAME_LEN bytes of name.
    for (std::size_t slash = path.size() - ustar::NAME_LEN - 1; slash < path.size(); ++slash) {
        if (path[slash] != '/')
            continue;
        if (slash == 0 || slash > ustar::PREFIX_LEN || slash + 1 == path.size())
            return std::nullopt;
        return SplitPath{path.substr(0, slash), path.substr(slash + 1)};
    }
    return std::nullopt;
}

bool Writer::add(const std::string& path, const std::string& data, unsigned mode) {
    const auto where = split(path);
    if (!where || mode > 07777 || data.size() > MAX_SIZE)
        return false;
    char header[ustar::BLOCK_SIZE] = {};
    std::memcpy(header + ustar::NAME_OFFSET, where->name.data(), where->name.size());
    std::memcpy(header + ustar::PREFIX_OFFSET, where->prefix.data(), where->prefix.size());
    putOctal(header + MODE_OFFSET, 7, mode);
    putOctal(header + UID_OFFSET, 7, 0);
    putOctal(header + GID_OFFSET, 7, 0);
    putOctal(header + ustar::SIZE_OFFSET, ustar::SIZE_LEN - 1, data.size());
    putOctal(header + MTIME_OFFSET, 11, 0);
    header[ustar::TYPEFLAG_OFFSET] = ustar::TYPE_REGULAR;
    std::memcpy(header + ustar::MAGIC_OFFSET, "ustar", 6); // with its NUL
    std::memcpy(header + VERSION_OFFSET, "00", 2);
    putOctal(header + DEVMAJOR_OFFSET, 7, 0);
    putOctal(header + DEVMINOR_OFFSET, 7, 0);
    // The checksum: the byte sum of the header with its own field as blanks,
    // six octal digits, a NUL and a blank.
    std::memset(header + CHKSUM_OFFSET, ' ', 8);
    unsigned sum = 0;
    for (char c : header)
        sum += static_cast<unsigned char>(c);
    putOctal(header + CHKSUM_OFFSET, 6, sum);
    header[CHKSUM_OFFSET + 7] = ' ';

    bytes_.append(header, sizeof header);
    bytes_.append(data);
    bytes_.append(ustar::roundUp(data.size()) - data.size(), '\0');
    return true;
}

std::string Writer::finish() && {
    bytes_.append(2 * ustar::BLOCK_SIZE, '\0');
    return std::move(bytes_);
}

} // namespace ustar_writer
