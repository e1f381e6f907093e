// vnx: the package tool.
//
//   vnx build DIR -o NAME.vnx   a package from DIR/vnx.control and the files under DIR/files
//   vnx check NAME.vnx...       each package checked as the kernel checks it, with its
//                               line, then its payload and file list (tools/vnx/verify)
//
// Exit status: 0 done, 1 refused (a package that does not read, a folder that
// cannot be packed), 2 wrong usage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "lib/check.hpp"
#include "tools/vnx/conventions.hpp"
#include "tools/vnx/package.hpp"
#include "tools/vnx/verify.hpp"

namespace check {

// A broken invariant of the shared reader: nothing to recover.
void fail() {
    std::fputs("vnx: internal consistency check failed\n", stderr);
    std::abort();
}

} // namespace check

namespace {

constexpr int EXIT_REFUSED = 1;
constexpr int EXIT_USAGE = 2;

int usage() {
    std::fputs("usage: vnx build DIR -o NAME.vnx\n"
               "       vnx check NAME.vnx...\n",
               stderr);
    return EXIT_USAGE;
}

// `bytes` into `path` through a temporary beside it, so a failed write never
// leaves half a package under the real name.
bool writeFile(const std::string& path, const std::string& bytes, std::string& error) {
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr) {
        error = tmp + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(tmp.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

int buildCommand(int argc, char** argv) {
    std::string dir, out;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-o" && i + 1 < argc)
            out = argv[++i];
        else if (!a.empty() && a[0] != '-' && dir.empty())
            dir = a;
        else
            return usage();
    }
    if (dir.empty() || out.empty())
        return usage();
    const package::Built built = package::build(dir);
    if (!built.ok()) {
        std::fprintf(stderr, "vnx build: %s: %s\n", dir.c_str(), built.refusal.c_str());
        return EXIT_REFUSED;
    }
    for (const std::string& w : built.warnings)
        std::fprintf(stderr, "vnx build: %s: warning: %s\n", dir.c_str(), w.c_str());
    std::string error;
    if (!writeFile(out, built.bytes, error)) {
        std::fprintf(stderr, "vnx build: %s\n", error.c_str());
        return EXIT_REFUSED;
    }
    return 0;
}

int checkCommand(int argc, char** argv) {
    if (argc == 0)
        return usage();
    int status = 0;
    for (int i = 0; i < argc; ++i) {
        std::string bytes, error, line;
        if (!package::readFile(argv[i], bytes, error)) {
            std::fprintf(stderr, "vnx check: %s\n", error.c_str());
            status = EXIT_REFUSED;
            continue;
        }
        package::describe(argv[i], bytes, line);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        if (const auto meta = vnx::meta(Text(bytes.data(), bytes.size())); meta.ok())
            for (const std::string& w : conventions::broken(meta.value()))
                std::fprintf(stderr, "vnx check: %s: warning: %s\n", argv[i], w.c_str());
        for (const std::string& problem : verify::problems(bytes)) {
            std::fprintf(stderr, "vnx check: %s: %s\n", argv[i], problem.c_str());
            status = EXIT_REFUSED;
        }
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    if (command == "build")
        return buildCommand(argc - 2, argv + 2);
    if (command == "check")
        return checkCommand(argc - 2, argv + 2);
    return usage();
}
