// Runs external programs for the package tool: each from an argument vector,
// found on PATH, never through a shell.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pipeline {

using Command = std::vector<std::string>;

// Runs `commands` as one pipeline, each one's standard output feeding the
// next one's standard input; the first reads nothing (/dev/null), the last's
// output is collected into `output`, at most `max_output` bytes of it (more
// is an error, and the pipeline is ended). Standard error stays the tool's
// own. False, with a message in `error`, when a program cannot be started or
// any of them ends other than with status 0.
bool run(const std::vector<Command>& commands, std::string& output, std::string& error,
         std::size_t max_output = std::string::npos);

// A file in $TMPDIR (or /tmp) holding given bytes, for a program that reads a
// file; removed when the object goes.
class TempFile {
  public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    // Makes the file with `bytes` in it; false, with a message, when it cannot.
    bool write(const std::string& bytes, std::string& error);
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

} // namespace pipeline
