// The read-only reader of ustar archives held in memory: the initial ramdisk
// and the package files inside it. It keeps no state, allocates nothing and
// never copies contents; every `Entry` it returns is a pair of views into the
// archive itself, valid as long as the archive stays in place. It never logs:
// the caller decides what an error means.
//
// An archive is read as consecutive 512-byte blocks from offset 0; a member is
// one header block followed by its data padded up to the next block. The walk
// ends, without an error, at the first all-zero block or when fewer than 512
// bytes are left. Only the name, size, typeflag and prefix fields are read (the
// magic only by isUstar); the checksum and the other fields are ignored.
#pragma once

#include <optional>
#include <stdint.h>

#include "lib/error.hpp"
#include "lib/text.hpp"

namespace ustar {

constexpr uint64_t BLOCK_SIZE = 512;
// Entries ustar::list fills at most (the caller's array).
constexpr uint64_t MAX_LIST = 8;
// Longest path prefix + "/" + name that ustar::matches composes.
constexpr uint64_t MAX_PATH_LEN = 256;

// Header fields: offset and length within the header block.
constexpr uint64_t NAME_OFFSET = 0;
constexpr uint64_t NAME_LEN = 100;
constexpr uint64_t MODE_OFFSET = 100;
constexpr uint64_t MODE_LEN = 8;
constexpr uint64_t SIZE_OFFSET = 124;
constexpr uint64_t SIZE_LEN = 12;
constexpr uint64_t TYPEFLAG_OFFSET = 156;
constexpr uint64_t LINKNAME_OFFSET = 157;
constexpr uint64_t LINKNAME_LEN = 100;
constexpr uint64_t MAGIC_OFFSET = 257;
constexpr uint64_t MAGIC_LEN = 5;
constexpr uint64_t PREFIX_OFFSET = 345;
constexpr uint64_t PREFIX_LEN = 155;

// Regular-file typeflags; every other member is stepped over uninterpreted
// by find and list.
constexpr char TYPE_REGULAR = '0';
constexpr char TYPE_REGULAR_OLD = '\0';
// The other typeflags of the format, for readers of whole archives.
constexpr char TYPE_HARD_LINK = '1';
constexpr char TYPE_SYMLINK = '2';
constexpr char TYPE_CHAR_DEVICE = '3';
constexpr char TYPE_BLOCK_DEVICE = '4';
constexpr char TYPE_DIRECTORY = '5';
constexpr char TYPE_FIFO = '6';

// One regular-file member.
struct Entry {
    Text name; // the name field, trimmed (ustar::trimNul); points into the header
    Text data; // the member's contents; points into the archive
};

// True when the archive holds at least one block and that block carries the
// magic "ustar" at offset 257. Nothing else is looked at.
bool isUstar(Text archive);

// The first regular file whose path is exactly `name` (ustar::matches), or
// absent when the walk ends without one. Truncated when a member before the
// match has a size that is not octal or data running past the archive's end.
Result<std::optional<Entry>> find(Text archive, Text name);

// Fills `out` with the first regular files in archive order and returns how
// many (0 to MAX_LIST). Members after the last slot is filled are not visited.
// Truncated as for ustar::find, for any member visited.
Result<uint64_t> list(Text archive, Entry (&out)[MAX_LIST]);

// Every regular file in archive order, one a call: the first at or after
// `offset` (0 to begin), with `offset` moved past it; absent at the end.
// Truncated as for ustar::find, for a member passed on the way.
Result<std::optional<Entry>> next(Text archive, uint64_t& offset);

// One member of any type: its header block (BLOCK_SIZE bytes) and its data.
struct Member {
    const char* header;
    Text data;
};

enum class Next { Continue, Stop };

// The member at `offset` (0 to begin), of any type, with `offset` moved past
// it; absent at the end. Truncated when its size is not octal or its data runs
// past the archive's end.
Result<std::optional<Member>> nextMember(Text archive, uint64_t& offset);

// The archive walk under find and list: offers every member, of any type, in
// archive order to `visit` (a callable taking a Member and answering Next)
// until it answers Stop or the archive ends. Every member passed is checked
// (size octal, data inside the archive), so one broken member before the
// stop fails the whole walk with Truncated.
template <class Visit>
Status walk(Text archive, Visit visit);

// The walk's building blocks.

// True when all BLOCK_SIZE bytes at `block` are 0.
bool allZero(const char* block);

// The `len`-byte octal field at `field` (a size field unless told): leading
// blanks and NULs skipped, digits up to the first blank or NUL after them;
// absent for any other byte. An all-blank field is 0. At most 12 digits, so
// the value is below 2^36.
std::optional<uint64_t> parseOctal(const char* field, uint64_t len = SIZE_LEN);

// A fixed field cut at its first NUL (the whole field without one), then
// without trailing spaces. Leading spaces stay.
Text trimNul(const char* field, uint64_t len);

// `size` rounded up to a multiple of BLOCK_SIZE (0 stays 0). The size must
// leave room for the rounding; the walk's sizes always do.
uint64_t roundUp(uint64_t size);

// The name test of ustar::find: the trimmed name field equals `wanted`, or the
// prefix field is not empty and prefix + "/" + name (at most MAX_PATH_LEN bytes)
// equals it. Exact byte comparison; no path is normalised.
bool matches(const char* header, Text wanted);

template <class Visit>
Status walk(Text archive, Visit visit) {
    uint64_t offset = 0;
    for (;;) {
        const Result<std::optional<Member>> m = nextMember(archive, offset);
        if (!m.ok())
            return m.error();
        if (!m.value() || visit(*m.value()) == Next::Stop)
            return {};
    }
}

} // namespace ustar
