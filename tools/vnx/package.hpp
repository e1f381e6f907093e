// Building and checking packages on the host: the package tool's two
// commands as functions, so the tests call them without a process.
#pragma once

#include <string>
#include <vector>

namespace package {

// What `vnx build` makes of a package folder: the package's bytes, or the
// reason it refuses the folder.
struct Built {
    std::string bytes;
    std::string refusal; // empty when the package was made
    // The conventions the control text breaks (tools/vnx/conventions.hpp):
    // the package is made all the same, as the kernel reads it.
    std::vector<std::string> warnings;

    bool ok() const { return refusal.empty(); }
};

// A package from `dir`: its control text `dir`/vnx.control, checked with the
// kernel's rules, and every regular file under `dir`/files, installed at its
// path below root. The package holds the control text, the file list (digest,
// permission bits and path of each file, sorted by path) and the payload, a
// ustar archive of the same files compressed with zstd; the same folder
// always gives the same bytes.
Built build(const std::string& dir);

// One file of a package's payload: its path below root ("etc/motd") and
// permission bits.
struct File {
    std::string path;
    unsigned mode = 0;
};

// The regular files under `root` sorted by path, or a refusal for anything
// else found there (a symbolic link, a device, a socket, a pipe), for a path a
// file line or a ustar header cannot hold, and for permission bits beyond
// 0777.
struct Tree {
    std::vector<File> files;
    std::string refusal;
};
Tree scan(const std::string& root);

// The file list of `files`: "DIGEST MODE /PATH" lines.
std::string fileList(const std::string& root, const std::vector<File>& files, std::string& error);

// The line `vnx check` prints for the package `bytes` read from `file`
// (the kernel's report line without its tag and line end); true when the
// package reads.
bool describe(const std::string& file, const std::string& bytes, std::string& line);

// The whole contents of `path`; false, with a message, when it cannot be read.
bool readFile(const std::string& path, std::string& out, std::string& error);

} // namespace package
