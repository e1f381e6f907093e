/*
 * Makes a package in memory from a folder and reads it back before handing it out. build() reads
 * the control text, has scan() collect the files in a fixed order, and passes that one list both
 * to fileList(), which hashes the files, and to payload(), which has tar and zstd pack them; the
 * archive writer then wraps the results. The first step that fails ends the build with its message
 * in the refusal. The files are read once for the digests and again by tar, so the folder must
 * stay unchanged in between.
 */
#include "tools/vnx/package.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/orik/kelt/pkg/vnx.hpp"
#include "lib/error.hpp"
#include "tools/vnx/conventions.hpp"
#include "tools/vnx/pipeline.hpp"
#include "tools/vnx/sha256.hpp"
#include "tools/vnx/ustar_writer.hpp"
#include "tools/vnx/verify.hpp"

namespace package {

namespace {

// Permission bits of the members the tool writes around the payload.
constexpr unsigned MEMBER_MODE = 0644;
// The permission bits a file line holds: three octal digits.
constexpr unsigned MAX_FILE_MODE = 0777;

Text text(const std::string& s) { return Text(s.data(), s.size()); }
std::string str(Text t) { return std::string(t.ptr, t.len); }

// fmt's sinks are plain functions: this one appends to `collected`.
std::string* collected = nullptr;
// Works only while describe() has `collected` pointing at its line; the pointer is shared, so one
// describe() must end before another begins.
void collect(Text t) { collected->append(t.ptr, t.len); }

// Bytes a file line cannot carry in its path: the blanks that separate its
// fields and the line ends.
bool fitsFileLine(const std::string& path) {
    return path.find_first_of(" \t\r\n") == std::string::npos;
}

std::string describeMode(mode_t mode) {
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// Adds the files below `root`/`rel` to `tree` (`rel` empty for root itself,
// else ending in '/').
bool walk(const std::string& root, const std::string& rel, Tree& tree) {
    const std::string dir = root + "/" + rel;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        tree.refusal = dir + ": " + std::strerror(errno);
        return false;
    }
    // The names are gathered and the directory closed before any recursion, so a deep tree does
    // not hold a chain of open directories.
    std::vector<std::string> names;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(d);
    // readdir promises no order, and this sort is what makes the list repeatable. It orders names
    // within one directory, so a/x comes before a.txt, although comparing the whole paths as
    // strings would put a.txt first.
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        const std::string path = rel + name;
        const std::string full = root + "/" + path;
        struct stat st;
        // lstat looks at a link itself, so a symbolic link is refused below instead of being
        // followed out of the root.
        if (lstat(full.c_str(), &st) != 0) {
            tree.refusal = full + ": " + std::strerror(errno);
            return false;
        }
        // A directory adds no entry of its own, so an empty one leaves no trace in the package.
        if (S_ISDIR(st.st_mode)) {
            if (!walk(root, path + "/", tree))
                return false;
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            tree.refusal =
                full + " is " + describeMode(st.st_mode) + "; a package holds regular files only";
            return false;
        }
        // The mask keeps the set-id and sticky bits so that the next test can see them: 04755 is
        // above 0777 and is refused, 0755 passes.
        const unsigned mode = st.st_mode & 07777;
        if (mode > MAX_FILE_MODE) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "%04o", mode);
            tree.refusal = full + ": permission bits " + octal +
                           " (set-id or sticky) do not fit a file line's three digits";
            return false;
        }
        if (!fitsFileLine(path)) {
            tree.refusal = full + ": a file line cannot hold a path with a blank or line end";
            return false;
        }
        if (!ustar_writer::split(path)) {
            tree.refusal = full + ": the path is too long for a ustar header (at most 100 bytes, "
                                  "or 155 + 100 split at a slash)";
            return false;
        }
        tree.files.push_back(File{path, mode});
    }
    return true;
}

// The payload: tar's ustar archive of `files` (owner 0, time 0, in the
// order given), compressed by zstd.
bool payload(const std::string& root, const std::vector<File>& files, std::string& out,
             std::string& error) {
    // The names go to tar in a NUL-separated list file rather than as
    // arguments, so no name is ever read as an option.
    std::string names;
    for (const File& f : files) {
        names += f.path;
        names.push_back('\0');
    }
    // Must outlive the run() below: tar opens the list by its path, and the destructor removes the
    // file.
    pipeline::TempFile list;
    if (!list.write(names, error))
        return false;
    const std::vector<pipeline::Command> commands = {
        {"tar", "--format=ustar", "--owner=0", "--group=0", "--numeric-owner", "--mtime=@0",
         "--no-recursion", "--null", "--verbatim-files-from", "-C", root, "-T", list.path(), "-cf",
         "-"},
        {"zstd", "-q", "-9", "-c"},
    };
    return pipeline::run(commands, out, error);
}

} // namespace

// `error` must come in empty: the result is error.empty() and a good read does not clear it, so a
// message left from an earlier call would turn success into failure. After a failed read `out` may
// hold the bytes read so far.
bool readFile(const std::string& path, std::string& out, std::string& error) {
    out.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        close(fd);
        return false;
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = path + ": " + std::strerror(errno);
        break;
    }
    close(fd);
    return error.empty();
}

Tree scan(const std::string& root) {
    Tree tree;
    struct stat st;
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        tree.refusal = root + ": no such folder (the files a package installs go below it)";
        return tree;
    }
    // walk() may have added files before it failed; dropping them keeps a refusal from carrying a
    // partial list.
    if (!walk(root, "", tree))
        tree.files.clear();
    return tree;
}

// An empty string is the right result for no files and also what a failure returns, so the caller
// must look at `error` to tell them apart.
std::string fileList(const std::string& root, const std::vector<File>& files, std::string& error) {
    std::string list;
    for (const File& f : files) {
        std::string data;
        if (!readFile(root + "/" + f.path, data, error))
            return "";
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", f.mode);
        list += sha256::hex(sha256::of(data)) + " " + mode + " /" + f.path + "\n";
    }
    return list;
}

// Starts from a fresh Built, so a refusal carries no bytes or warnings even when build() has
// already filled `out`.
Built refused(std::string why) {
    Built b;
    b.refusal = std::move(why);
    return b;
}

Built build(const std::string& dir) {
    Built out;
    const std::string control_path = dir + "/" + str(vnx::CONTROL_MEMBER);
    std::string control;
    std::string error;
    if (!readFile(control_path, control, error))
        return refused("no control text: " + error);
    vnx::Fault fault;
    const auto meta = vnx::control(text(control), &fault);
    if (!meta.ok())
        return refused(control_path +
                       ": refused by the package rules: " + verify::explain(meta.error(), fault));
    const std::string payload_name = str(meta.value().payload_name);
    // The payload's name comes from the control text, and one equal to a fixed member's name would
    // give the archive two members of the same name.
    if (payload_name == str(vnx::CONTROL_MEMBER) || payload_name == str(vnx::FILES_MEMBER))
        return refused(control_path + ": the payload cannot be named " + payload_name);

    const std::string root = dir + "/files";
    const Tree tree = scan(root);
    if (!tree.refusal.empty())
        return refused(tree.refusal);
    const std::string list = fileList(root, tree.files, error);
    if (!error.empty())
        return refused(error);
    std::string data;
    if (!payload(root, tree.files, data, error))
        return refused("the payload: " + error);

    ustar_writer::Writer writer;
    if (!writer.add(str(vnx::CONTROL_MEMBER), control, MEMBER_MODE) ||
        !writer.add(str(vnx::FILES_MEMBER), list, MEMBER_MODE) ||
        !writer.add(payload_name, data, MEMBER_MODE))
        return refused("a member does not fit a ustar archive");
    out.bytes = std::move(writer).finish();
    out.warnings = conventions::broken(meta.value());

    // What was written must read back as what was meant, under the kernel's
    // own reader and the checks of `vnx check`.
    const auto back = vnx::meta(text(out.bytes));
    // The count is compared with what scan() found, so a list that reads but has lost or gained a
    // line is refused too.
    if (!back.ok() || vnx::fileCount(text(out.bytes)) != tree.files.size())
        return refused("the package made does not read back (" +
                       str(back.ok() ? Text("file count") : errorName(back.error())) + ")");
    const std::vector<std::string> problems = verify::problems(out.bytes);
    if (!problems.empty())
        return refused("the package made does not check: " + problems.front());
    return out;
}

bool describe(const std::string& file, const std::string& bytes, std::string& line) {
    line.clear();
    collected = &line;
    const bool ok = vnx::describe(text(file), text(bytes), &collect);
    collected = nullptr;
    return ok;
}

} // namespace package
