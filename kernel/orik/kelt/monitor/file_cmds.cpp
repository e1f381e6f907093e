// The commands about the ramdisk: ls, cat and pkg. The ramdisk is the one the
// programs are spawned from, read through the ustar reader.
#include "kernel/orik/kelt/fs/ustar.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/kelt/monitor/cmds.hpp"
#include "kernel/orik/kelt/monitor/outbuf.hpp"
#include "kernel/orik/kelt/pkg/vnx.hpp"
#include "kernel/orik/kelt/proc/proc.hpp"

namespace cmds {

namespace {

// The ramdisk, or absent after a line saying there is none.
std::optional<Text> ramdisk(Text command) {
    const std::optional<Text> archive = proc::registered();
    if (!archive)
        klog::print("{}: no ramdisk\r\n", command);
    return archive;
}

// `visit` for every file of the ramdisk in archive order; the number of
// files, or absent after a line saying why the walk could not be done.
template <class Visit>
std::optional<uint64_t> eachFile(Text command, Visit visit) {
    const std::optional<Text> archive = ramdisk(command);
    if (!archive)
        return std::nullopt;
    uint64_t offset = 0;
    uint64_t files = 0;
    for (;;) {
        const Result<std::optional<ustar::Entry>> e = ustar::next(*archive, offset);
        if (!e.ok()) {
            klog::print("{}: the ramdisk is damaged after {} files ({})\r\n", command, files,
                        errorName(e.error()));
            return std::nullopt;
        }
        if (!e.value())
            return files;
        visit(*e.value());
        ++files;
    }
}

// Text, for cat: no NUL and no control byte other than tab, line feed,
// carriage return and form feed. Bytes from 0x80 up pass (UTF-8).
bool isText(Text bytes) {
    for (uint64_t i = 0; i < bytes.len; ++i) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') || b == 0x7F)
            return false;
    }
    return true;
}

} // namespace

bool ls(const cmdparse::Args&) {
    uint64_t total = 0;
    const std::optional<uint64_t> files = eachFile("ls", [&](const ustar::Entry& e) {
        klog::print("  {}{}  {}\r\n", padFor(e.data.len, 9), e.data.len, e.name);
        total += e.data.len;
    });
    if (files)
        klog::print("{} files, {} bytes\r\n", *files, total);
    return true;
}

// A ramdisk path as typed: the archive's paths are relative, so a leading
// "/" (as in /etc/vorn-release) names the same file.
Text relativePath(Text typed) {
    while (typed.len > 0 && typed[0] == '/')
        typed = Text(typed.ptr + 1, typed.len - 1);
    return typed;
}

bool cat(const cmdparse::Args& args) {
    const Text path = relativePath(args.arg(0));
    const std::optional<Text> archive = ramdisk("cat");
    if (!archive)
        return true;
    const Result<std::optional<ustar::Entry>> found = ustar::find(*archive, path);
    if (!found.ok()) {
        klog::print("cat: the ramdisk is damaged ({})\r\n", errorName(found.error()));
        return true;
    }
    if (!found.value()) {
        klog::print("cat: no such file: {}\r\n", path);
        return true;
    }
    const Text data = found.value()->data;
    if (!isText(data)) {
        klog::print("cat: {} is a binary file ({} bytes); not shown\r\n", path, data.len);
        return true;
    }
    // A line a call (a long one in pieces: outbuf), each ended CR LF as every
    // line of the log is.
    uint64_t start = 0;
    while (start < data.len) {
        uint64_t end = start;
        while (end < data.len && data[end] != '\n')
            ++end;
        uint64_t len = end - start;
        if (len > 0 && data[start + len - 1] == '\r')
            --len;
        outbuf::put(Text(data.ptr + start, len));
        outbuf::put("\r\n");
        outbuf::flush();
        start = end + 1;
    }
    return true;
}

bool pkg(const cmdparse::Args&) {
    uint64_t packages = 0;
    const std::optional<uint64_t> files = eachFile("pkg", [&](const ustar::Entry& e) {
        if (!vnx::isPackageName(e.name))
            return;
        vnx::describe(e.name, e.data, &outbuf::put);
        outbuf::put("\r\n");
        outbuf::flush();
        ++packages;
    });
    if (files && packages == 0)
        klog::print("pkg: no packages in the ramdisk\r\n");
    return true;
}

} // namespace cmds
