// The package tool as its users run it: `vnx build` on folders the tests make,
// `vnx check` on what it built and on packages that break each of the
// kernel's rules.
#include <gtest/gtest.h>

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

extern char** environ;

namespace {

namespace fs = std::filesystem;

Text text(const std::string& s) { return Text(s.data(), s.size()); }
std::string str(Text t) { return std::string(t.ptr, t.len); }

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& path, const std::string& data, unsigned mode = 0644) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// A folder of its own for each test, removed afterwards.
class VnxTool : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vnx-test.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The built tool with `args`; its output and error text caught in files.
    ToolRun vnx(std::vector<std::string> args) {
        args.insert(args.begin(), VNX_TOOL);
        const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            return ToolRun{-1, "", "cannot start " + args[0]};
        int status = 0;
        waitpid(pid, &status, 0);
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
        put(pkg / "files" / DEEP, DEEP_DATA, 0600);
        return pkg;
    }

    static constexpr const char* CONTROL =
        "# a fixture\nformat: 1\npackage: fixture\nversion: 2.1\narch: x86_64\n"
        "summary: three files\nmaintainer: Vorn developers\n";
    static constexpr const char* MOTD = "hello\n";
    static constexpr const char* TOOL = "#!/bin/tool\n";
    static constexpr const char* DEEP_DATA = "deep";
    const std::string DEEP = "usr/share/doc/" + std::string(70, 'd') + "/" + std::string(60, 'n');

    fs::path dir_;
};

TEST_F(VnxTool, BuildThenCheckGivesTheKernelsLineAndAFaithfulPayload) {
    const fs::path pkg = fixture();
    const std::string out = (dir_ / "fixture.vnx").string();
    const ToolRun built = vnx({"build", pkg.string(), "-o", out});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.out + built.err, "");

    const ToolRun checked = vnx({"check", out});
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.out, "vnx: fixture 2.1 x86_64 payload=data.tar.zst files=3\n");

    // The members, with the kernel's reader: the control text as written,
    // the file list sorted by path, digests and modes of the files.
    const std::string bytes = slurp(out);
    const auto control = ustar::find(text(bytes), "vnx.control");
    ASSERT_TRUE(control.ok() && control.value());
    EXPECT_EQ(str(control.value()->data), CONTROL);
    const auto files = ustar::find(text(bytes), "vnx.files");
    ASSERT_TRUE(files.ok() && files.value());
    EXPECT_EQ(str(files.value()->data),
              sha256::hex(sha256::of(TOOL)) + " 755 /bin/tool\n" + sha256::hex(sha256::of(MOTD)) +
                  " 644 /etc/motd\n" + sha256::hex(sha256::of(DEEP_DATA)) + " 600 /" + DEEP + "\n");

    // The payload unpacked by zstd holds the same files in the same order.
    const auto payload = ustar::find(text(bytes), "data.tar.zst");
    ASSERT_TRUE(payload.ok() && payload.value());
    const fs::path zst = dir_ / "payload.zst";
    std::ofstream(zst, std::ios::binary) << str(payload.value()->data);
    std::string tar, error;
    ASSERT_TRUE(pipeline::run({{"zstd", "-q", "-d", "-c", zst.string()}}, tar, error)) << error;
    ustar::Entry entries[ustar::MAX_LIST];
    const auto listed = ustar::list(text(tar), entries);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.value(), 3u);
    EXPECT_EQ(str(entries[0].name), "bin/tool");
    EXPECT_EQ(str(entries[0].data), TOOL);
    EXPECT_EQ(str(entries[1].name), "etc/motd");
    EXPECT_EQ(str(entries[1].data), MOTD);
    const auto deep = ustar::find(text(tar), text(DEEP));
    ASSERT_TRUE(deep.ok() && deep.value());
    EXPECT_EQ(str(deep.value()->data), DEEP_DATA);
}

TEST_F(VnxTool, TheSameFolderGivesTheSameBytes) {
    const fs::path pkg = fixture();
    const package::Built first = package::build(pkg.string());
    ASSERT_TRUE(first.ok()) << first.refusal;
    // New times on every file change nothing.
    for (const auto& e : fs::recursive_directory_iterator(pkg)) {
        const utimbuf t{123456789, 123456789};
        ASSERT_EQ(utime(e.path().c_str(), &t), 0);
    }
    const package::Built second = package::build(pkg.string());
    ASSERT_TRUE(second.ok()) << second.refusal;
    EXPECT_FALSE(first.bytes.empty());
    EXPECT_TRUE(first.bytes == second.bytes);
}

TEST_F(VnxTool, RefusesWhatAPackageCannotHold) {
    struct Case {
        const char* what;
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
        EXPECT_NE(built.refusal.find(c.message), std::string::npos)
            << c.what << ": " << built.refusal;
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
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(VnxTool, CheckNamesTheKernelsErrorForEachBrokenRule) {
    const std::string good = CONTROL;
    const auto archive = [](std::vector<std::pair<std::string, std::string>> members) {
        ustar_writer::Writer w;
        for (const auto& [name, data] : members)
            EXPECT_TRUE(w.add(name, data, 0644));
        return std::move(w).finish();
    };
    const struct Case {
        const char* file;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"plain.vnx", "not an archive, only text", "NotPackage"},
        {"nocontrol.vnx", archive({{"data.tar.zst", "x"}}), "MissingMember"},
        {"badline.vnx", archive({{"vnx.control", good + "no colon here\n"}, {"data.tar.zst", "x"}}),
         "BadControl"},
        {"format2.vnx", archive({{"vnx.control", good + "format: 2\n"}, {"data.tar.zst", "x"}}),
         "BadValue"},
        {"nokey.vnx", archive({{"vnx.control", "format: 1\npackage: x\n"}, {"data.tar.zst", "x"}}),
         "MissingKey"},
        {"nopayload.vnx", archive({{"vnx.control", good}, {"vnx.files", ""}}), "MissingMember"},
    };
    std::vector<std::string> args = {"check"};
    std::string lines;
    for (const Case& c : cases) {
        const fs::path path = dir_ / c.file;
        std::ofstream(path, std::ios::binary) << c.bytes;
        const std::string want = "vnx: " + path.string() + " 解析失败=" + c.error;
        std::string line;
        EXPECT_FALSE(package::describe(path.string(), c.bytes, line)) << c.file;
        EXPECT_EQ(line, want) << c.file;
        args.push_back(path.string());
        lines += want + "\n";
    }
    // The command, with all of them and a good package last: one line each,
    // and the good one does not hide the others' failure.
    const fs::path good_pkg = dir_ / "good.vnx";
    std::ofstream(good_pkg, std::ios::binary)
        << archive({{"vnx.control", good}, {"data.tar.zst", "x"}});
    args.push_back(good_pkg.string());
    lines += "vnx: fixture 2.1 x86_64 payload=data.tar.zst files=0\n";
    const ToolRun r = vnx(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, lines);
}

TEST(UstarWriter, PathsAndTheirSplit) {
    const std::string dir60(60, 'd'), name99(99, 'n');
    const struct Case {
        std::string path;
        bool fits;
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
        if (!split || !c.fits)
            continue;
        EXPECT_EQ(split->prefix.substr(0, 3), c.prefix) << c.path;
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
