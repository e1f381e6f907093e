// Programs as ordinary links make them (tests/kernel/elf/CMakeLists.txt: clang and
// gcc, lld and GNU ld, each with its default flags; static,
// position-independent and static position-independent) all load: the
// kernel's planner accepts each, and no page of it is writable and
// executable. Where segments share a page, the page takes both's
// protections: read-only data with code or with data, never code with data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/orik/kelt/elf/elf64.hpp"

namespace {

using elf64::PF_R;
using elf64::PF_W;
using elf64::PF_X;

// Where a position-independent program is placed.
constexpr uint64_t PROGRAM_BASE = 0x400000;

std::vector<char> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string flagsText(uint32_t flags) {
    return std::string(flags & PF_R ? "R" : "-") + (flags & PF_W ? "W" : "-") +
           (flags & PF_X ? "X" : "-");
}

TEST(DefaultLinks, LoadWithoutAPageWritableAndExecutable) {
    size_t programs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(VORN_DEFAULT_LINK_DIR)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        ++programs;
        const std::vector<char> bytes = readFile(entry.path());
        const Text data(bytes.data(), bytes.size());
        const std::optional<uint16_t> type = elf64::imageType(data);
        ASSERT_TRUE(type == elf64::ET_EXEC || type == elf64::ET_DYN);
        elf64::Plan plan{};
        const Status planned = *type == elf64::ET_EXEC
                                   ? elf64::planLoad(data, plan)
                                   : elf64::planLoadShared(data, PROGRAM_BASE, plan);
        ASSERT_TRUE(planned.ok()) << errorName(planned.error()).ptr;
        EXPECT_GE(plan.image.segments, 3u) << "code, read-only data and data";
        std::string layout;
        bool code = false, data_pages = false;
        for (size_t i = 0; i < plan.run_count; ++i) {
            const uint32_t flags = plan.runs[i].flags;
            EXPECT_TRUE(flags == PF_R || flags == (PF_R | PF_X) || flags == (PF_R | PF_W))
                << flagsText(flags);
            code |= flags == (PF_R | PF_X);
            data_pages |= flags == (PF_R | PF_W);
            layout += " " + flagsText(flags) + "x" +
                      std::to_string((plan.runs[i].end - plan.runs[i].start) / 4096);
        }
        EXPECT_TRUE(code && data_pages) << layout;
        std::printf("%-22s %u segments, pages:%s\n", name.c_str(), plan.image.segments,
                    layout.c_str());
    }
    EXPECT_EQ(programs, 2u * 2u * 3u) << "compilers x linkers x kinds";
}

} // namespace
