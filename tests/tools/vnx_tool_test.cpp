// The package tool as its users run it: `vnx build` on folders the tests make,
// `vnx check` on what it built, on packages that break each of the kernel's
// rules and on packages whose payload or file list break the tool's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "kernel/orik/kelt/fs/ustar.hpp"
#include "tools/vnx/package.hpp"
#include "tools/vnx/pipeline.hpp"
#include "tools/vnx/sha256.hpp"
#include "tools/vnx/ustar_writer.hpp"
#include "tools/vnx/verify.hpp"

// POSIX leaves this declaration to the program. The vnx() helper hands it to posix_spawn so that
// the tool runs with the test's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The length goes along with the pointer, so the NUL bytes that fill an archive's headers and
// padding do not end the text early.
Text text(const std::string& s) { return Text(s.data(), s.size()); }
// Copies by length, not up to a NUL, so the result can be compared with expected bytes of any
// value.
std::string str(Text t) { return std::string(t.ptr, t.len); }

// A file that cannot be opened reads as an empty string, not as an error, so a caller that must
// know the difference has to check for it.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes a file, replacing any earlier contents, and makes the folders above it. An ASSERT that
// fails in here returns from this helper only; the calling test goes on with a failure recorded.
void put(const fs::path& path, const std::string& data, unsigned mode = 0644) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the mode is changed.
    std::ofstream(path, std::ios::binary) << data;
    // An explicit chmod gives exactly `mode`, whatever the umask took away when the file was
    // created. The tests compare these bits with those in the file list.
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// A ustar archive builder: archive() from regular files by the tool's own
// writer, member() for a member of any type, as tar would write it.
std::string archive(const std::vector<std::pair<std::string, std::string>>& members) {
    ustar_writer::Writer w;
    // EXPECT, not ASSERT: an ASSERT returns without a value and so does not compile in a function
    // that returns a string.
    for (const auto& [name, data] : members)
        EXPECT_TRUE(w.add(name, data, 0644));
    return std::move(w).finish();
}

// Puts any type flag, mode, path and link target into a header unchecked, so the tests can make
// members that a package must not hold. The result is the header block and padded data without an
// end marker; tarOf() adds that.
std::string member(const std::string& name, char type, unsigned mode, const std::string& data = "",
                   const std::string& link = "") {
    // Starting from zeros leaves every unused byte a NUL. The name and link target are copied
    // without a terminator and are cut at their field's length.
    std::string h(ustar::BLOCK_SIZE, '\0');
    name.copy(&h[ustar::NAME_OFFSET], ustar::NAME_LEN);
    // Numbers are octal digits with leading zeros, and snprintf's NUL ends the field: mode 0755
    // becomes "0000755".
    std::snprintf(&h[ustar::MODE_OFFSET], ustar::MODE_LEN, "%07o", mode);
    std::snprintf(&h[108], 8, "%07o", 0);
    std::snprintf(&h[116], 8, "%07o", 0);
    // Eleven octal digits and a NUL. The 12 bytes of TOOL, for example, give "00000000014".
    std::snprintf(&h[ustar::SIZE_OFFSET], ustar::SIZE_LEN, "%011zo", data.size());
    std::snprintf(&h[136], 12, "%011o", 0);
    h[ustar::TYPEFLAG_OFFSET] = type;
    link.copy(&h[ustar::LINKNAME_OFFSET], ustar::LINKNAME_LEN);
    // The literal is in two parts because an octal escape takes up to three digits: "\000" in one
    // piece would be a single NUL, not a NUL and the two zeros of the version.
    std::memcpy(&h[ustar::MAGIC_OFFSET],
                "ustar\0"
                "00",
                8);
    // The checksum counts its own field as blanks, so they must be in place before the sum is
    // taken, and all other fields must be final by now.
    std::memset(&h[148], ' ', 8);
    unsigned sum = 0;
    for (char c : h)
        sum += static_cast<unsigned char>(c);
    // Writes six digits and a NUL, which leaves the field's eighth byte the blank set above. Six
    // digits are enough: 512 bytes of 255 sum to 130560, octal 377000.
    std::snprintf(&h[148], 8, "%06o", sum);
    // Six bytes of data get 506 of padding. The outer remainder matters for empty data and exact
    // multiples of a block: without it they would get a whole extra block of zeros.
    const std::size_t padding =
        (ustar::BLOCK_SIZE - data.size() % ustar::BLOCK_SIZE) % ustar::BLOCK_SIZE;
    return h + data + std::string(padding, '\0');
}

// Joins finished members and closes the archive with two zero blocks. With no members the result
// is just those 1024 zero bytes, which serves as an empty payload.
std::string tarOf(const std::vector<std::string>& members) {
    std::string out;
    for (const std::string& m : members)
        out += m;
    return out + std::string(2 * ustar::BLOCK_SIZE, '\0');
}

// `bytes` compressed by the zstd tool.
std::string zstd(const std::string& bytes) {
    // The tool reads its input from a path, so the bytes go through a temporary file; `in` has to
    // stay in scope until the run is over.
    pipeline::TempFile in;
    std::string out, error;
    EXPECT_TRUE(in.write(bytes, error)) << error;
    // With -c the compressed bytes go to standard output, which the pipeline collects in `out`. A
    // failure is recorded here, and the caller still gets whatever `out` holds.
    EXPECT_TRUE(pipeline::run({{"zstd", "-q", "-c", in.path()}}, out, error)) << error;
    return out;
}

// The status is the exit code, 128 plus the signal number if a signal ended the tool, or -1 if it
// could not be started.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// A folder of its own for each test, removed afterwards.
class VnxTool : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer, and
        // dir_ can be set only after the call. If it fails, the ASSERT keeps the test body from
        // running.
        std::string pattern = (fs::temp_directory_path() / "vnx-test.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The built tool with `args`; its output and error text caught in files.
    ToolRun vnx(std::vector<std::string> args) {
        // VNX_TOOL comes from the build and serves as both the program and argv[0]. posix_spawn
        // does not search PATH, so it has to be a path that works from the test's working
        // directory.
        args.insert(args.begin(), VNX_TOOL);
        // Files take any amount of output while the test waits, where a pipe nobody reads could
        // fill up and block the tool. They sit in dir_ under fixed names, so a test must not keep
        // files of its own called stdout or stderr there.
        const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // These actions apply in the child only: its descriptors 1 and 2 become the files, while
        // the test's own output stays where it was.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // The pointers lead into the strings of `args`, which must not change until the spawn has
        // been made.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        // The argument array must end with a null pointer; that is how its length is known.
        argv.push_back(nullptr);
        pid_t pid = -1;
        // posix_spawn returns the error number itself, with 0 for success, so errno is not
        // consulted.
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            return ToolRun{-1, "", "cannot start " + args[0]};
        int status = 0;
        // The output files are complete only once the tool has ended, so the wait comes before
        // they are read.
        waitpid(pid, &status, 0);
        // A tool killed by signal 11 gives 139, so a crash cannot pass for the plain refusal
        // status of 1.
        ToolRun r{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), slurp(out),
                  slurp(err)};
        fs::remove(out);
        fs::remove(err);
        return r;
    }

    // A package folder "fixture": a control text and three files, one of them
    // executable and one deep enough that ustar needs its prefix field.
    fs::path fixture() {
        const fs::path pkg = dir_ / "fixture";
        put(pkg / "vnx.control", CONTROL);
        put(pkg / "files/etc/motd", MOTD);
        put(pkg / "files/bin/tool", TOOL, 0755);
        // The path is 14 + 70 + 1 + 60 = 145 bytes, over the 100 of the name field. Only the last
        // slash splits it so that both parts fit: 84 bytes of prefix and 60 of name.
        put(pkg / "files" / DEEP, DEEP_DATA, 0600);
        return pkg;
    }

    static constexpr const char* CONTROL =
        "# a fixture\nformat: 1\npackage: fixture\nversion: 2.1\narch: x86_64\n"
        "summary: three files\nmaintainer: Vorn developers\n";
    static constexpr const char* MOTD = "hello\n";
    static constexpr const char* TOOL = "#!/bin/tool\n";
    static constexpr const char* DEEP_DATA = "deep";
    // Unlike the texts above, this member is not static, so a lambda without captures cannot use
    // it.
    const std::string DEEP = "usr/share/doc/" + std::string(70, 'd') + "/" + std::string(60, 'n');

    fs::path dir_;
};

TEST_F(VnxTool, BuildThenCheckGivesTheKernelsLineAndAFaithfulPayload) {
    const fs::path pkg = fixture();
    const std::string out = (dir_ / "fixture.vnx").string();
    const ToolRun built = vnx({"build", pkg.string(), "-o", out});
    ASSERT_EQ(built.status, 0) << built.err;
    // A build that has nothing to warn about is silent on both streams.
    EXPECT_EQ(built.out + built.err, "");

    const ToolRun checked = vnx({"check", out});
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.out, "vnx: fixture 2.1 x86_64 payload=data.tar.zst files=3\n");

    // The members, with the kernel's reader: the control text as written,
    // the file list sorted by path, digests and modes of the files.
    const std::string bytes = slurp(out);
    const auto control = ustar::find(text(bytes), "vnx.control");
    // ok() says that the archive could be read, value() that the member is in it; both must hold
    // before the data is used.
    ASSERT_TRUE(control.ok() && control.value());
    EXPECT_EQ(str(control.value()->data), CONTROL);
    const auto files = ustar::find(text(bytes), "vnx.files");
    ASSERT_TRUE(files.ok() && files.value());
    // The order is that of the paths, not the one in which fixture() wrote the files, and modes
    // have no leading zero: 755, not 0755.
    EXPECT_EQ(str(files.value()->data),
              sha256::hex(sha256::of(TOOL)) + " 755 /bin/tool\n" + sha256::hex(sha256::of(MOTD)) +
                  " 644 /etc/motd\n" + sha256::hex(sha256::of(DEEP_DATA)) + " 600 /" + DEEP + "\n");

    // The payload unpacked by zstd holds the same files in the same order.
    const auto payload = ustar::find(text(bytes), "data.tar.zst");
    ASSERT_TRUE(payload.ok() && payload.value());
    const fs::path zst = dir_ / "payload.zst";
    // The temporary stream closes at the end of this statement, so zstd finds the whole payload in
    // the file.
    std::ofstream(zst, std::ios::binary) << str(payload.value()->data);
    std::string tar, error;
    ASSERT_TRUE(pipeline::run({{"zstd", "-q", "-d", "-c", zst.string()}}, tar, error)) << error;
    ustar::Entry entries[ustar::MAX_LIST];
    const auto listed = ustar::list(text(tar), entries);
    ASSERT_TRUE(listed.ok());
    // Three members for three files: the folders etc, bin and usr get no members of their own.
    ASSERT_EQ(listed.value(), 3u);
    EXPECT_EQ(str(entries[0].name), "bin/tool");
    EXPECT_EQ(str(entries[0].data), TOOL);
    EXPECT_EQ(str(entries[1].name), "etc/motd");
    EXPECT_EQ(str(entries[1].data), MOTD);
    // Looked up by its whole path, which shows that the prefix and name fields join up again as
    // they should.
    const auto deep = ustar::find(text(tar), text(DEEP));
    ASSERT_TRUE(deep.ok() && deep.value());
    EXPECT_EQ(str(deep.value()->data), DEEP_DATA);
}

TEST_F(VnxTool, TheSameFolderGivesTheSameBytes) {
    const fs::path pkg = fixture();
    // Calls the library directly, so the bytes can be compared without a package file or a second
    // process.
    const package::Built first = package::build(pkg.string());
    ASSERT_TRUE(first.ok()) << first.refusal;
    // New times on every file change nothing.
    for (const auto& e : fs::recursive_directory_iterator(pkg)) {
        // Sets access and modification time alike. The iterator yields folders as well as files,
        // so their times change too.
        const utimbuf t{123456789, 123456789};
        ASSERT_EQ(utime(e.path().c_str(), &t), 0);
    }
    const package::Built second = package::build(pkg.string());
    ASSERT_TRUE(second.ok()) << second.refusal;
    // Two empty results would also be equal, so the comparison below needs this check to mean
    // anything.
    EXPECT_FALSE(first.bytes.empty());
    // EXPECT_TRUE on purpose: EXPECT_EQ would print both binary archives on a failure.
    EXPECT_TRUE(first.bytes == second.bytes);
}

TEST_F(VnxTool, RefusesWhatAPackageCannotHold) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas capture nothing; each changes the one thing its
        // case is about in an otherwise good folder.
        void (*spoil)(const fs::path& pkg);
        const char* message;
    } cases[] = {
        {"a symbolic link",
         [](const fs::path& pkg) { fs::create_symlink("motd", pkg / "files/etc/issue"); },
         "files/etc/issue is a symbolic link"},
        {"a named pipe",
         [](const fs::path& pkg) { ASSERT_EQ(mkfifo((pkg / "files/etc/fifo").c_str(), 0644), 0); },
         "files/etc/fifo is a named pipe"},
        {"a path with a blank", [](const fs::path& pkg) { put(pkg / "files/etc/a b", "x"); },
         "a file line cannot hold a path with a blank"},
        {"a name ustar cannot hold",
         [](const fs::path& pkg) { put(pkg / "files" / std::string(101, 'x'), "x"); },
         "too long for a ustar header"},
        {"a set-id file",
         [](const fs::path& pkg) { ASSERT_EQ(chmod((pkg / "files/bin/tool").c_str(), 04755), 0); },
         "permission bits 4755"},
        {"no control text", [](const fs::path& pkg) { fs::remove(pkg / "vnx.control"); },
         "no control text"},
        {"a control text the kernel refuses",
         [](const fs::path& pkg) { put(pkg / "vnx.control", "format: 1\npackage: x\n"); },
         "refused by the package rules: MissingKey"},
        {"a payload named like the file list",
         [](const fs::path& pkg) {
             // put() replaces the control text. CONTROL is a static constant, so the lambda can
             // use it without a capture.
             put(pkg / "vnx.control", std::string(CONTROL) + "payload: vnx.files\n");
         },
         "the payload cannot be named vnx.files"},
        {"no files folder", [](const fs::path& pkg) { fs::remove_all(pkg / "files"); },
         "files: no such folder"},
    };
    for (const Case& c : cases) {
        const fs::path pkg = fixture();
        c.spoil(pkg);
        const package::Built built = package::build(pkg.string());
        EXPECT_FALSE(built.ok()) << c.what;
        // A search, not a comparison, because the refusal can also hold the folder's path and
        // further words.
        EXPECT_NE(built.refusal.find(c.message), std::string::npos)
            << c.what << ": " << built.refusal;
        // fixture() only writes its own files. Without this removal an extra entry, such as the
        // symbolic link, would stay and spoil the next case as well.
        fs::remove_all(pkg);
    }

    // The command: a message, status 1 and no package file.
    const fs::path pkg = fixture();
    fs::create_symlink("motd", pkg / "files/etc/issue");
    const fs::path out = dir_ / "out.vnx";
    const ToolRun r = vnx({"build", pkg.string(), "-o", out.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "vnx build: " + pkg.string() + ": " + pkg.string() +
                  "/files/etc/issue is a symbolic link; a package holds regular files only\n");
    // A refused build must leave nothing at the output path that could be taken for a package.
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(VnxTool, CheckNamesTheKernelsErrorForEachBrokenRule) {
    const std::string good = CONTROL;
    // Each with the kernel's error and where the tool says it is.
    const struct Case {
        const char* file;
        std::string bytes;
        const char* error;
        // The only problem expected for the package, compared in full.
        const char* detail;
    } cases[] = {
        {"plain.vnx", "not an archive, only text", "NotPackage", "NotPackage: not a ustar archive"},
        {"nocontrol.vnx", archive({{"data.tar.zst", "x"}}), "MissingMember",
         "vnx.control: MissingMember"},
        {"badline.vnx", archive({{"vnx.control", good + "no colon here\n"}, {"data.tar.zst", "x"}}),
         "BadControl", "vnx.control: BadControl: line 8"},
        {"nokeyname.vnx", archive({{"vnx.control", good + " : 1\n"}, {"data.tar.zst", "x"}}),
         "BadControl", "vnx.control: BadControl: line 8"},
        {"novalue.vnx", archive({{"vnx.control", good + "arch:\n"}, {"data.tar.zst", "x"}}),
         "BadControl", "vnx.control: BadControl: arch (line 8)"},
        {"format2.vnx", archive({{"vnx.control", good + "format: 2\n"}, {"data.tar.zst", "x"}}),
         "BadValue", "vnx.control: BadValue: format (line 8)"},
        {"longarch.vnx",
         archive({{"vnx.control", "format: 1\narch: " + std::string(17, 'a') + "\n" + good},
                  {"data.tar.zst", "x"}}),
         "BadValue", "vnx.control: BadValue: arch (line 2)"},
        {"noformat.vnx", archive({{"vnx.control", "package: x\n"}, {"data.tar.zst", "x"}}),
         "MissingKey", "vnx.control: MissingKey: format"},
        {"nokey.vnx", archive({{"vnx.control", "format: 1\npackage: x\n"}, {"data.tar.zst", "x"}}),
         "MissingKey", "vnx.control: MissingKey: version"},
        {"nopayload.vnx", archive({{"vnx.control", good}, {"vnx.files", ""}}), "MissingMember",
         "data.tar.zst: MissingMember"},
        {"nonamedpayload.vnx",
         archive({{"vnx.control", good + "payload: data.tar.xz\n"}, {"data.tar.zst", "x"}}),
         "MissingMember", "data.tar.xz: MissingMember (named on line 8 of vnx.control)"},
    };
    std::vector<std::string> args = {"check"};
    std::string lines, details;
    for (const Case& c : cases) {
        const fs::path path = dir_ / c.file;
        std::ofstream(path, std::ios::binary) << c.bytes;
        // The kernel's one-line answer for a package it refuses: the path and the error's name,
        // without the detail, which goes to stderr.
        const std::string want = "vnx: " + path.string() + " 解析失败=" + c.error;
        std::string line;
        // describe() returns false for a refused package but still fills in the line.
        EXPECT_FALSE(package::describe(path.string(), c.bytes, line)) << c.file;
        EXPECT_EQ(line, want) << c.file;
        EXPECT_EQ(verify::problems(c.bytes), std::vector<std::string>{c.detail}) << c.file;
        // The expected text grows in the order of the arguments, since the command must report the
        // packages in the order given.
        args.push_back(path.string());
        lines += want + "\n";
        details += "vnx check: " + path.string() + ": " + c.detail + "\n";
    }
    // The command, with all of them and a good package last: one line each,
    // and the good one does not hide the others' failure.
    const fs::path good_pkg = dir_ / "good.vnx";
    // The payload is an archive without members and the file list is empty, so the two agree and
    // the count is files=0.
    std::ofstream(good_pkg, std::ios::binary)
        << archive({{"vnx.control", good}, {"vnx.files", ""}, {"data.tar.zst", zstd(tarOf({}))}});
    args.push_back(good_pkg.string());
    lines += "vnx: fixture 2.1 x86_64 payload=data.tar.zst files=0\n";
    const ToolRun r = vnx(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, lines);
    EXPECT_EQ(r.err, details);
}

TEST_F(VnxTool, CheckFindsWhatTheKernelDoesNotLookAt) {
    const std::string motd = member("etc/motd", ustar::TYPE_REGULAR, 0644, MOTD);
    const std::string tool = member("bin/tool", ustar::TYPE_REGULAR, 0755, TOOL);
    const std::string motd_line = sha256::hex(sha256::of(MOTD)) + " 644 /etc/motd\n";
    const std::string tool_line = sha256::hex(sha256::of(TOOL)) + " 755 /bin/tool\n";
    // The payload holds motd before tool while the list below has them the other way round; the
    // package still counts as sound, so check must not depend on a common order.
    const std::string sound = zstd(tarOf({motd, tool}));
    const std::string list = tool_line + motd_line;
    const struct Case {
        const char* what;
        std::string payload; // compressed
        // Chosen to fit the payload wherever the list is not the point, since each case may raise
        // one problem only. Comments and blank lines are skipped but counted: after two file
        // lines, a comment and a blank, the bad line is number 5.
        std::string list;
        // Only the beginning of the message; some go on with more detail.
        const char* problem;
    } cases[] = {
        {"a payload that is not compressed", tarOf({motd}), motd_line,
         "data.tar.zst: not zstd-compressed (no zstd frame at its start)"},
        {"a broken zstd frame", sound.substr(0, 12), list, "data.tar.zst: zstd cannot unpack it"},
        {"a payload that is no archive", zstd("hello, not a tar"), "",
         "data.tar.zst: not a ustar archive once unpacked"},
        {"a damaged archive", zstd(tarOf({motd}).substr(0, 515)), "",
         "data.tar.zst: Truncated: a member's size is not octal"},
        {"an absolute path", zstd(tarOf({member("/etc/motd", ustar::TYPE_REGULAR, 0644, MOTD)})),
         "", "data.tar.zst: /etc/motd: an absolute path"},
        {"a path that climbs",
         zstd(tarOf({member("etc/../../motd", ustar::TYPE_REGULAR, 0644, MOTD)})), "",
         "data.tar.zst: etc/../../motd: a path that climbs out of the root (..)"},
        {"a symbolic link", zstd(tarOf({member("etc/issue", ustar::TYPE_SYMLINK, 0777, "", "/x")})),
         "", "data.tar.zst: etc/issue: a symbolic link (to /x)"},
        {"a hard link",
         zstd(tarOf({motd, member("etc/issue", ustar::TYPE_HARD_LINK, 0644, "", "etc/motd")})),
         motd_line, "data.tar.zst: etc/issue: a hard link (to etc/motd)"},
        {"a device", zstd(tarOf({member("dev/sda", ustar::TYPE_BLOCK_DEVICE, 0600)})), "",
         "data.tar.zst: dev/sda: a device"},
        {"a named pipe", zstd(tarOf({member("run/fifo", ustar::TYPE_FIFO, 0600)})), "",
         "data.tar.zst: run/fifo: a named pipe"},
        {"an extended header", zstd(tarOf({member("PaxHeader/x", 'x', 0644, "")})), "",
         "data.tar.zst: PaxHeader/x: a member of type 170 (octal), which is not a file"},
        {"a set-id file", zstd(tarOf({member("bin/tool", ustar::TYPE_REGULAR, 04755, TOOL)})),
         sha256::hex(sha256::of(TOOL)) + " 755 /bin/tool\n",
         "data.tar.zst: bin/tool: set-id or sticky bits (4755)"},
        {"a file stored twice", zstd(tarOf({motd, motd})), motd_line,
         "data.tar.zst: etc/motd: stored twice"},
        {"a wrong digest", sound, tool_line + sha256::hex(sha256::of("other")) + " 644 /etc/motd\n",
         "/etc/motd: its SHA-256 is not the one vnx.files: line 2 gives"},
        {"a wrong mode", sound, list.substr(0, list.size() - 14) + "600 /etc/motd\n",
         "/etc/motd: its mode is 644, vnx.files: line 2 gives 600"},
        {"a file not listed", sound, tool_line, "/etc/motd: in the payload, not in vnx.files"},
        {"a listed file not stored", zstd(tarOf({tool})), list,
         "/etc/motd: vnx.files: line 2 lists it, the payload has no such file"},
        {"a line that is no file line", sound, list + "# comment\n\nnot a file line\n",
         "vnx.files: line 5 is not \"SHA256 MODE /PATH\""},
        {"a file listed twice", sound, list + motd_line,
         "vnx.files: line 3: /etc/motd is listed twice"},
    };
    std::vector<std::string> args = {"check"};
    std::string details;
    for (const Case& c : cases) {
        const std::string pkg =
            archive({{"vnx.control", CONTROL}, {"vnx.files", c.list}, {"data.tar.zst", c.payload}});
        const std::vector<std::string> problems = verify::problems(pkg);
        // An ASSERT, because the next line reads problems[0]. It also catches a fault that is
        // reported twice or brings a second message with it.
        ASSERT_EQ(problems.size(), 1u) << c.what << ": " << testing::PrintToString(problems);
        EXPECT_EQ(problems[0].substr(0, std::string(c.problem).size()), c.problem) << c.what;
        const fs::path path = dir_ / (std::string(c.what) + ".vnx");
        std::ofstream(path, std::ios::binary) << pkg;
        args.push_back(path.string());
        // Uses the whole message from the library, so the command is held to the same words even
        // where the case gives only their beginning.
        details += "vnx check: " + path.string() + ": " + problems[0] + "\n";
    }
    // The sound package passes; the command prints the kernel's line for every
    // package and one line on stderr for each problem.
    const std::string good =
        archive({{"vnx.control", CONTROL}, {"vnx.files", list}, {"data.tar.zst", sound}});
    EXPECT_EQ(verify::problems(good), std::vector<std::string>{});
    // Unpacked only up to a bound: one byte short of its archive, it is refused.
    const std::size_t unpacked = tarOf({motd, tool}).size();
    EXPECT_EQ(verify::problems(good, unpacked), std::vector<std::string>{});
    EXPECT_EQ(verify::problems(good, unpacked - 1),
              std::vector<std::string>{"data.tar.zst: zstd cannot unpack it (the output is "
                                       "larger than " +
                                       std::to_string(unpacked - 1) + " bytes)"});
    const fs::path good_path = dir_ / "good.vnx";
    std::ofstream(good_path, std::ios::binary) << good;
    EXPECT_EQ(vnx({"check", good_path.string()}).status, 0);
    const ToolRun r = vnx(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, details);
    // One line for each package: these faults do not stop the kernel's line from being printed on
    // stdout, though the status is 1.
    EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')),
              std::size(cases));
}

TEST_F(VnxTool, WarnsWhereAValueBreaksTheConventionsAndBuildsAnyway) {
    struct Case {
        const char* what;
        const char* name;
        const char* version;
        const char* arch;
        std::string warning; // empty: none
    } cases[] = {
        {"all kept", "greeter-2+x.y", "0.1", "all", ""},
        {"a path", "../../etc", "1.0", "x86_64",
         "package name '../../etc': use lower-case letters, digits and +-. only, beginning with a "
         "letter or digit"},
        {"capitals and a blank", "Greeter Pkg", "1.0", "amd64",
         "package name 'Greeter Pkg': use lower-case letters, digits and +-. only, beginning "
         "with a letter or digit"},
        {"a word for a version", "greeter", "two", "all",
         "version 'two': a version begins with a digit"},
        {"an unknown machine", "greeter", "1", "sparc64",
         "arch 'sparc64': not an architecture Vorn knows (all, x86_64, amd64)"},
    };
    for (const Case& c : cases) {
        const fs::path pkg = dir_ / "conv";
        // Each case uses the same folder, so the one before is cleared first.
        fs::remove_all(pkg);
        put(pkg / "vnx.control", std::string("format: 1\npackage: ") + c.name +
                                     "\nversion: " + c.version + "\narch: " + c.arch +
                                     "\nsummary: s\nmaintainer: m\n");
        put(pkg / "files/etc/motd", MOTD);
        const std::string out = (dir_ / "conv.vnx").string();
        const ToolRun built = vnx({"build", pkg.string(), "-o", out});
        // A warning leaves the status at 0 for build, and below for check; only the text on stderr
        // differs from a clean run.
        EXPECT_EQ(built.status, 0) << c.what << ": " << built.err;
        const std::string expect_build =
            c.warning.empty() ? ""
                              : "vnx build: " + pkg.string() + ": warning: " + c.warning + "\n";
        EXPECT_EQ(built.err, expect_build) << c.what;
        const ToolRun checked = vnx({"check", out});
        EXPECT_EQ(checked.status, 0) << c.what;
        EXPECT_EQ(checked.err,
                  c.warning.empty() ? "" : "vnx check: " + out + ": warning: " + c.warning + "\n")
            << c.what;
    }
}

TEST(UstarWriter, TheHeaderChecksumSumsTheBytesUnsigned) {
    // POSIX: the checksum is the sum of the header's bytes as unsigned
    // values, its own field counted as blanks. A name in UTF-8 (bytes of
    // 0x80 and up) is where a sum over signed chars goes wrong; tar accepts
    // either sum, so only the definition tells them apart.
    const std::string names[] = {"share/doc/文档.txt", "etc/\xff\xfe\x80",
                                 std::string(60, 'd') + "/\xc3\xa9" + std::string(60, 'n')};
    // The third name is 123 bytes long, so it is split at the slash, and its bytes above 0x80 land
    // in the name field behind a filled prefix.
    for (const std::string& name : names) {
        ustar_writer::Writer w;
        ASSERT_TRUE(w.add(name, "data", 0644));
        std::string header = std::move(w).finish().substr(0, ustar::BLOCK_SIZE);
        // The six octal digits are read before the field is blanked for the recount below.
        const unsigned recorded =
            static_cast<unsigned>(std::stoul(header.substr(148, 6), nullptr, 8));
        // The field's layout is six digits, a NUL and a blank.
        EXPECT_EQ(header[154], '\0') << name;
        EXPECT_EQ(header[155], ' ') << name;
        std::fill(header.begin() + 148, header.begin() + 156, ' ');
        unsigned sum = 0;
        int signed_sum = 0;
        for (char c : header) {
            sum += static_cast<unsigned char>(c);
            // The explicit casts make both sums the same on every platform, whether plain char is
            // signed there or not.
            signed_sum += static_cast<signed char>(c);
        }
        // Makes sure that the name can tell the two sums apart. Each byte of 0x80 and up lowers
        // the signed sum by 256, so the three in "etc/\xff\xfe\x80" make it 768 smaller.
        ASSERT_NE(static_cast<unsigned>(signed_sum), sum) << name;
        EXPECT_EQ(recorded, sum) << name;
    }
}

TEST(UstarWriter, PathsAndTheirSplit) {
    // Lengths at the limits of the fields: a name may have 100 bytes and a prefix 155, and the
    // slash between them is stored in neither.
    const std::string dir60(60, 'd'), name99(99, 'n');
    const struct Case {
        std::string path;
        bool fits;
        // The first three bytes of the prefix, enough to tell which part went there; empty if the
        // name field holds the whole path or the path does not fit.
        const char* prefix;
    } cases[] = {
        {"etc/motd", true, ""},
        {std::string(100, 'x'), true, ""},
        {std::string(101, 'x'), false, ""},
        {dir60 + "/" + name99, true, "ddd"},
        {dir60 + "/" + std::string(100, 'n'), true, "ddd"},
        {dir60 + "/" + std::string(101, 'n'), false, ""},
        {std::string(155, 'p') + "/" + name99, true, "ppp"},
        {std::string(156, 'p') + "/" + name99, false, ""},
        {"/" + std::string(100, 'x'), false, ""},
        {std::string(101, 'x') + "/", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        const auto split = ustar_writer::split(c.path);
        EXPECT_EQ(split.has_value(), c.fits) << c.path;
        // Goes on only if there is a split and one was expected; a mismatch has already been
        // recorded above.
        if (!split || !c.fits)
            continue;
        EXPECT_EQ(split->prefix.substr(0, 3), c.prefix) << c.path;
        // The slash at the split is dropped from both parts, so putting it back must give the path
        // again. This is why a path cannot be split at a leading slash: with an empty prefix the
        // slash would be lost.
        EXPECT_EQ(split->prefix.empty() ? split->name : split->prefix + "/" + split->name, c.path);

        // The kernel's reader finds the member under its whole path.
        ustar_writer::Writer w;
        ASSERT_TRUE(w.add(c.path, "data", 0644));
        const std::string archive = std::move(w).finish();
        ASSERT_TRUE(ustar::isUstar(text(archive)));
        const auto found = ustar::find(text(archive), text(c.path));
        ASSERT_TRUE(found.ok() && found.value()) << c.path;
        EXPECT_EQ(str(found.value()->data), "data");
    }
}

} // namespace
