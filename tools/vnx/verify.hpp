// What `vnx check` looks at beyond the kernel's rules, which read only the
// control text and count the file list: the payload is a zstd-compressed
// ustar archive that unpacks inside the root (no absolute paths, no "..", no
// links, devices or pipes, no set-id bits), and the file list names exactly
// its regular files, each with the file's SHA-256 and permission bits.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kernel/orik/kelt/pkg/vnx.hpp"
#include "lib/error.hpp"

namespace verify {

// What is wrong with the package `bytes`, one line each: the file at fault
// (a member, or a payload file by its installed path) and the rule, e.g.
// "/etc/motd: its SHA-256 is not the one line 1 of vnx.files gives". A
// package the kernel refuses gives one line saying where, and nothing more
// is checked, as does a payload that unpacks to more than `max_unpacked`
// bytes (a few kilobytes of zstd can stand for gigabytes). Empty when the
// package is sound.
constexpr std::size_t MAX_UNPACKED = std::size_t{1} << 30;
std::vector<std::string> problems(const std::string& bytes,
                                  std::size_t max_unpacked = MAX_UNPACKED);

// An error of vnx::meta or vnx::control with what it is about, as the tool
// prints it: "MissingKey: version", "BadValue: arch (line 4)",
// "BadControl: line 3".
std::string explain(Error error, const vnx::Fault& fault);

} // namespace verify
