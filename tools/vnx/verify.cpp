/*
 * Checks a package from the outside in and collects one line of text per problem. problems first
 * runs vnx::meta, then unpacks the payload by way of a temporary file and the zstd program, and
 * stops at the first of these stages that fails, since the next needs its result. After that
 * readPayload walks the tar and fills a map from installed path to digest and mode, and
 * compareList holds the file list against that map. These two go on after a fault, so one run can
 * report many.
 */
#include "tools/vnx/verify.hpp"

#include <cstdio>
#include <map>

#include "kernel/orik/kelt/fs/ustar.hpp"
#include "tools/vnx/pipeline.hpp"
#include "tools/vnx/sha256.hpp"

namespace verify {

namespace {

// The first bytes of a zstd frame (RFC 8878, 3.1.1: 0xFD2FB528, little
// endian). The zstd tool also unpacks gzip, xz and lz4, so the magic is
// checked here.
constexpr char ZSTD_MAGIC[] = {'\x28', '\xB5', '\x2F', '\xFD'};
// Permission bits a file line can carry; anything above is set-id or sticky.
constexpr uint64_t PERMISSION_BITS = 0777;

Text text(const std::string& s) { return Text(s.data(), s.size()); }
std::string str(Text t) { return std::string(t.ptr, t.len); }

// `digits` is a minimum width, padded with zeros: mode 044 with 3 digits gives "044", and 04755
// with 4 gives "4755".
std::string octal(uint64_t mode, int digits) {
    char out[16];
    std::snprintf(out, sizeof out, "%0*llo", digits, static_cast<unsigned long long>(mode));
    return out;
}

// A regular file of the payload.
struct Stored {
    std::string digest; // lower-case hex
    uint64_t mode = 0;
};

// A member's path: prefix "/" name, or the name alone.
std::string memberPath(const char* header) {
    const Text name = ustar::trimNul(header + ustar::NAME_OFFSET, ustar::NAME_LEN);
    const Text prefix = ustar::trimNul(header + ustar::PREFIX_OFFSET, ustar::PREFIX_LEN);
    return prefix.empty() ? str(name) : str(prefix) + "/" + str(name);
}

// Why a member's path would land outside the root it is unpacked into, or
// nothing.
const char* escapes(const std::string& path) {
    if (path.empty())
        return "a member without a name";
    if (path[0] == '/')
        return "an absolute path";
    // Compares whole components, so "a/../b" is refused at its second one while "a..b" passes. The
    // bound includes path.size() because a path ending in a slash has an empty last component,
    // which is harmless to compare.
    for (std::size_t from = 0; from <= path.size();) {
        std::size_t to = path.find('/', from);
        if (to == std::string::npos)
            to = path.size();
        if (path.compare(from, to - from, "..") == 0)
            return "a path that climbs out of the root (..)";
        from = to + 1;
    }
    return nullptr;
}

// Why a member of type `type` has no place in a payload, or nothing for a
// regular file or a directory.
std::string badType(const char* header) {
    const char type = header[ustar::TYPEFLAG_OFFSET];
    // The target is read for the messages only; it plays no part in the decision.
    const std::string link =
        str(ustar::trimNul(header + ustar::LINKNAME_OFFSET, ustar::LINKNAME_LEN));
    switch (type) {
    case ustar::TYPE_REGULAR:
    case ustar::TYPE_REGULAR_OLD:
    case ustar::TYPE_DIRECTORY:
        return "";
    case ustar::TYPE_HARD_LINK:
        return "a hard link (to " + link + ")";
    case ustar::TYPE_SYMLINK:
        return "a symbolic link (to " + link + ")";
    case ustar::TYPE_CHAR_DEVICE:
    case ustar::TYPE_BLOCK_DEVICE:
        return "a device";
    case ustar::TYPE_FIFO:
        return "a named pipe";
    default:
        // The cast keeps a byte above 0x7F from turning into a huge number through sign extension.
        return "a member of type " + octal(static_cast<unsigned char>(type), 3) +
               " (octal), which is not a file";
    }
}

// The payload's members checked one by one; its regular files by installed
// path ("/" + member path) into `files`.
void readPayload(const std::string& payload_name, const std::string& tar,
                 std::map<std::string, Stored>& files, std::vector<std::string>& out) {
    // An empty archive starts with a zero block and so has no magic to find; it must be let
    // through before the test below. `files` stays empty, and compareList then reports whatever
    // the list names.
    if (tar.size() >= ustar::BLOCK_SIZE && ustar::allZero(tar.data()))
        return; // an archive of nothing
    if (!ustar::isUstar(text(tar))) {
        out.push_back(payload_name + ": not a ustar archive once unpacked");
        return;
    }
    const Status walked = ustar::walk(text(tar), [&](const ustar::Member& m) {
        const std::string path = memberPath(m.header);
        const std::string at = payload_name + ": " + path + ": ";
        // Such a member is not entered in `files`, so a list line naming it is reported as well.
        if (const char* why = escapes(path)) {
            out.push_back(at + why);
            return ustar::Next::Continue;
        }
        const std::string type = badType(m.header);
        if (!type.empty())
            out.push_back(at + type);
        // The mask drops bits above the permission and special ones. A mode that does not parse
        // counts as 0 and is later compared with the list as "000".
        const uint64_t mode =
            ustar::parseOctal(m.header + ustar::MODE_OFFSET, ustar::MODE_LEN).value_or(0) & 07777;
        if (mode > PERMISSION_BITS)
            out.push_back(at + "set-id or sticky bits (" + octal(mode, 4) + ")");
        // Directories have passed the checks above but stop here, since the list covers regular
        // files only. Links and devices, already reported, stop here too.
        const char t = m.header[ustar::TYPEFLAG_OFFSET];
        if (t != ustar::TYPE_REGULAR && t != ustar::TYPE_REGULAR_OLD)
            return ustar::Next::Continue;
        // Special bits are cut off after being reported: 04755 is stored as 0755, so a list line
        // saying 755 causes no second complaint.
        const Stored stored{sha256::hex(sha256::of(std::string_view(m.data.ptr, m.data.len))),
                            mode & PERMISSION_BITS};
        // emplace keeps the first copy, so the list is compared with that one.
        if (!files.emplace("/" + path, stored).second)
            out.push_back(at + "stored twice");
        return ustar::Next::Continue;
    });
    // Members read before the damage stay in `files` and are still compared with the list.
    if (!walked.ok())
        out.push_back(payload_name + ": Truncated: a member's size is not octal or its data runs "
                                     "past the archive's end");
}

// Folds only A to F, enough for a hexadecimal digest: sha256::hex writes lower case, and the list
// may use either.
std::string lower(Text t) {
    std::string s = str(t);
    for (char& c : s)
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The file list against the payload's regular files.
void compareList(Text pkg, const std::map<std::string, Stored>& files,
                 std::vector<std::string>& out) {
    const std::string list_name = str(vnx::FILES_MEMBER);
    const auto found = ustar::find(pkg, vnx::FILES_MEMBER);
    Text list;
    if (!found.ok())
        out.push_back(list_name + ": Truncated");
    else if (found.value())
        list = found.value()->data;

    // A path is entered even when the payload lacks it, so repeating it is reported as a
    // duplicate. A line that does not parse enters nothing, so the file it meant is also reported
    // as unlisted by the last loop.
    std::map<std::string, uint64_t> seen; // path -> line
    vnx::Lines lines(list);
    Text line;
    while (lines.next(line)) {
        const std::string at = list_name + ": line " + std::to_string(lines.number());
        const auto f = vnx::parseFileLine(line);
        if (!f) {
            out.push_back(at + " is not \"SHA256 MODE /PATH\"");
            continue;
        }
        const std::string path = str(f->path);
        if (!seen.emplace(path, lines.number()).second) {
            out.push_back(at + ": " + path + " is listed twice");
            continue;
        }
        const auto stored = files.find(path);
        if (stored == files.end()) {
            out.push_back(path + ": " + at + " lists it, the payload has no such file");
            continue;
        }
        // Digest and mode are tested separately, so one file can give two lines. The mode is
        // compared as text: a stored 0644 matches "644".
        if (lower(f->digest) != stored->second.digest)
            out.push_back(path + ": its SHA-256 is not the one " + at + " gives");
        if (str(f->mode) != octal(stored->second.mode, 3))
            out.push_back(path + ": its mode is " + octal(stored->second.mode, 3) + ", " + at +
                          " gives " + str(f->mode));
    }
    // The opposite direction: payload files no line named, in path order because the map is
    // sorted.
    for (const auto& [path, stored] : files)
        if (seen.count(path) == 0)
            out.push_back(path + ": in the payload, not in " + list_name);
}

// The line for a package the kernel refuses.
std::string refusal(Error error, const vnx::Fault& fault) {
    // The cases named here concern the archive or a member; other errors are put down to the
    // control text and worded by explain.
    switch (error) {
    case Error::NotPackage:
        return "NotPackage: not a ustar archive";
    case Error::Truncated:
        return "Truncated: a damaged member on the way to " + str(fault.what);
    case Error::MissingMember:
        return str(fault.what) + ": MissingMember" +
               (fault.line != 0 ? " (named on line " + std::to_string(fault.line) + " of " +
                                      str(vnx::CONTROL_MEMBER) + ")"
                                : "");
    default:
        return str(vnx::CONTROL_MEMBER) + ": " + explain(error, fault);
    }
}

} // namespace

// A line number of 0 means that no line is known, and then none is printed.
std::string explain(Error error, const vnx::Fault& fault) {
    std::string out = str(errorName(error));
    const std::string line = std::to_string(fault.line);
    if (!fault.what.empty())
        out += ": " + str(fault.what) + (fault.line != 0 ? " (line " + line + ")" : "");
    else if (fault.line != 0)
        out += ": line " + line;
    return out;
}

std::vector<std::string> problems(const std::string& bytes, std::size_t max_unpacked) {
    std::vector<std::string> out;
    vnx::Fault fault;
    const auto meta = vnx::meta(text(bytes), &fault);
    if (!meta.ok()) {
        out.push_back(refusal(meta.error(), fault));
        return out;
    }
    const std::string payload_name = str(meta.value().payload_name);
    // vnx::meta found the payload, so the lookup succeeds.
    const Text payload = ustar::find(text(bytes), meta.value().payload_name).value()->data;
    // The length is tested first, so the comparison does not read past a payload shorter than the
    // magic.
    if (payload.len < sizeof ZSTD_MAGIC ||
        !(Text(payload.ptr, sizeof ZSTD_MAGIC) == Text(ZSTD_MAGIC, sizeof ZSTD_MAGIC))) {
        out.push_back(payload_name + ": not zstd-compressed (no zstd frame at its start)");
        return out;
    }
    // Must live until run returns, because zstd opens the file by its path; the destructor then
    // removes it on each way out.
    pipeline::TempFile compressed;
    std::string tar, error;
    // If the write fails, zstd is not started, and `error` tells which step failed. "--" keeps a
    // path that begins with a dash from being taken as an option. `max_unpacked` bounds the memory
    // `tar` can take, since run stops reading there.
    if (!compressed.write(str(payload), error) ||
        !pipeline::run({{"zstd", "-qq", "-d", "-c", "--", compressed.path()}}, tar, error,
                       max_unpacked)) {
        out.push_back(payload_name + ": zstd cannot unpack it (" + error + ")");
        return out;
    }
    std::map<std::string, Stored> files;
    // Has to come before compareList, which reads the finished map.
    readPayload(payload_name, tar, files, out);
    compareList(text(bytes), files, out);
    return out;
}

} // namespace verify
