// Packages (".vnx" files): a ustar archive holding a control text, an
// optional file list and a payload. The reader checks a package's control text
// and file list and reports what it describes; it never unpacks anything. It
// is portable and never logs (the report line goes to a sink the caller
// gives), so the host package tool checks packages with exactly these rules
// and prints exactly the kernel's line.
#pragma once

#include <optional>
#include <stdint.h>

#include "lib/error.hpp"
#include "lib/fmt.hpp"
#include "lib/text.hpp"
#include "vnx_schema.hpp"

namespace vnx {

using vnx_schema::CONTROL_MEMBER;
using vnx_schema::FILES_MEMBER;
using vnx_schema::FORMAT_VERSION;
using vnx_schema::MAX_ARCH;
using vnx_schema::MAX_MAINTAINER;
using vnx_schema::MAX_PACKAGE;
using vnx_schema::MAX_PAYLOAD;
using vnx_schema::MAX_SUMMARY;
using vnx_schema::MAX_VERSION;
using vnx_schema::PAYLOAD_DEFAULT;

// What a package's control text says. Every text is a view into the package.
struct Meta {
    uint32_t format = 0;
    Text name;
    Text version;
    Text arch;
    Text summary;
    Text maintainer;
    Text payload_name;
};

// What an error of vnx::meta or vnx::control is about, for a reader of the
// package: the key whose value is bad or which is missing (BadValue,
// MissingKey, and BadControl when the line has a key), or the member that is
// missing (MissingMember); and the 1-based line of the control text at fault
// (0 when no one line is: a missing key or member). Empty otherwise.
struct Fault {
    Text what;
    uint64_t line = 0;
};

// The control text of `pkg` checked against the format's rules, and its
// payload member looked up. Errors, in the order they are checked:
// NotPackage, then Truncated or MissingMember for the control member,
// BadControl or BadValue line by line, MissingKey or BadValue for `format`,
// Truncated or MissingMember for the payload, MissingKey for the other
// required keys. On an error, `fault` (when given) says where.
Result<Meta> meta(Text pkg, Fault* fault = nullptr);

// A control text on its own, checked with the rules of vnx::meta less the
// payload lookup: BadControl or BadValue line by line, MissingKey or BadValue
// for `format`, then MissingKey for the other required keys. The package tool
// checks a control text with it before it builds the package around it.
Result<Meta> control(Text text, Fault* fault = nullptr);

// The lines of a control text or file list that carry something: split at
// LF, one trailing CR dropped, empty lines and lines starting with '#'
// skipped.
class Lines {
  public:
    explicit Lines(Text text) : rest_(text) {}

    // The next such line; false at the end.
    bool next(Text& line);
    // The 1-based number, in the whole text, of the line next() gave last.
    uint64_t number() const { return number_; }

  private:
    Text rest_;
    uint64_t number_ = 0;
};

// Whether a ramdisk file named `name` is a package: its name ends in ".vnx".
bool isPackageName(Text name);

// The report line of the package `pkg` stored as `file`, without the log's
// tag and line end, written to `out`: "vnx: NAME VERSION ARCH payload=P
// files=N", or "vnx: FILE 解析失败=ERROR" when vnx::meta refuses it. True when
// the package reads.
bool describe(Text file, Text pkg, fmt::Sink out);

// The number of lines of the file list; 0 without a usable list, and 0 when
// any line is not a file line.
uint64_t fileCount(Text pkg);

// A line of the file list: "digest mode path", 64 hexadecimal digits, 3
// octal digits and an absolute path, separated by runs of spaces and tabs.
struct FileLine {
    Text digest;
    Text mode;
    Text path;
};

// The fields of a file line; absent when `line` is not one.
std::optional<FileLine> parseFileLine(Text line);

bool isFileLine(Text line);

// `value`, or BadValue when it is longer than `max` bytes.
Result<Text> limit(Text value, uint64_t max);

// `line` without one trailing CR.
Text trimCr(Text line);

// The value of a `format` line: decimal digits after at most one '+', with
// single underscores between digits; a '-' only before digits that are all
// zero. Absent when the text is not such a number or does not fit 32 bits.
Result<uint32_t> parseNumber(Text text);

} // namespace vnx
