// Writes ustar archives the way the package tool needs them: regular files
// only, owner 0, time 0 and no user or group names, so the same members
// always give the same bytes. The kernel's reader (kernel/orik/kelt/fs/ustar)
// reads what this writes.
#pragma once

#include <optional>
#include <string>

namespace ustar_writer {

// A path as a header stores it: `name` (at most 100 bytes) and, for a longer
// path, the part before one of its slashes in `prefix` (at most 155 bytes).
struct SplitPath {
    std::string prefix;
    std::string name;
};

// Absent when the path has no such split (too long, or no slash where one is
// needed), or is empty.
std::optional<SplitPath> split(const std::string& path);

class Writer {
  public:
    // Appends a regular-file member with permission bits `mode` (at most
    // 07777). False, with nothing appended, when the path does not fit or the
    // data is 8 GiB or more.
    bool add(const std::string& path, const std::string& data, unsigned mode);

    // The archive: the members, then the two zero blocks that end it.
    std::string finish() &&;

  private:
    std::string bytes_;
};

} // namespace ustar_writer
