/*
 * Checks how unimplemented system calls are answered and logged. Such a call returns -ENOSYS and
 * prints a line with the name from the kernel's own table, else FreeBSD's name for the number,
 * else the number as 16 hex digits. The dispatcher remembers up to 64 reported numbers, so a test
 * that expects a line must use a number not yet reported since the last reset. The generated
 * FreeBSD table is also compared with its file, which is parsed here separately.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "kernel/orik/kelt/syscall/syscallnames.hpp"
#include "syscallnames_source.hpp"
#include "tests/kernel/syscall/dispatch_fixture.hpp"

namespace {

using systest::rax;

const std::string PREFIX = "[orik] syscall: 未实现 id=";

std::string line(const std::string& id) { return PREFIX + id + "\r\n"; }

// The name file the build used, read independently of the generator (its
// comment lines carry no number and are passed over).
std::map<uint64_t, std::string> namesFromFile() {
    std::map<uint64_t, std::string> names;
    std::ifstream in(VORN_SYSCALL_NAMES_FILE);
    std::string row;
    while (std::getline(in, row)) {
        std::istringstream fields(row);
        uint64_t n;
        std::string name;
        // A row is a number, one separator and the name. ignore(1) drops the separator and getline
        // takes the rest, so a name may contain spaces. A number without a name stores nothing.
        if (fields >> n && std::getline(fields.ignore(1), name))
            names[n] = name;
    }
    return names;
}

class ReportTest : public systest::DispatchFixture {};

TEST_F(ReportTest, UnimplementedNumbersAnswerNosysAndAreNamed) {
    struct Case {
        uint64_t n;
        std::string id;
    };
    // 603 is the last number here below the 4096 range that has a name; 604 has none and is
    // printed as hex, 0x25c padded to 16 digits.
    const Case cases[] = {
        {3, "READ"},
        {232, "CLOCK_GETTIME"},
        {454, "_UMTX_OP"},
        {552, "FSTATAT"},
        {603, "UPSTREAM_MAX"},
        {604, "0x000000000000025c"},
        {4095, "0x0000000000000fff"},
        {4112, "ASPACE_MAP"},
        {4177, "CLOCK_SLEEP"},
        {4192, "0x0000000000001060"},
        {5000, "0x0000000000001388"},
        {0x8000000000000000ull, "0x8000000000000000"},
        {UINT64_MAX, "0xffffffffffffffff"},
    };
    for (const auto& c : cases) {
        clearSerial();
        EXPECT_EQ(call(c.n), rax(-38)) << c.n;
        EXPECT_EQ(serial(), line(c.id)) << c.n;
    }
}

TEST_F(ReportTest, EveryCallOfTheTableIsRoutedAsTheTableSays) {
    // An implemented call reaches its handler and is never reported; every
    // other call of the table answers -ENOSYS and is reported by its name.
    for (const syscall_ids::Call& c : syscall_ids::CALLS) {
        const std::string name(c.name.ptr, c.name.len);
        clearSerial();
        uint64_t result = 0;
        try {
            // The arguments are zero, so a handler may well answer with an error. An implemented
            // call is therefore judged by the absence of the report and not by its result.
            result = call(c.number);
        } catch (const schedfake::Exited&) {
            // The exit call ends in an exception and has no result to compare, so it is checked
            // here and the rest of the loop body is skipped.
            EXPECT_TRUE(c.implemented) << name;
            EXPECT_EQ(c.number, syscall_ids::THREAD_EXIT) << name;
            continue;
        }
        if (c.implemented) {
            EXPECT_EQ(serial().find(PREFIX), std::string::npos) << name;
        } else {
            EXPECT_EQ(result, rax(-38)) << name;
            EXPECT_EQ(serial(), line(name)) << name;
        }
    }
}

TEST_F(ReportTest, FreeBsdNumbersUseFreeBsdsNames) {
    // Numbers the kernel's own table does not name are reported by FreeBSD's
    // name for them, never as a number.
    struct Case {
        uint64_t n;
        std::string id;
    };
    const Case cases[] = {
        {0, "syscall"},    {1, "_exit"},           {2, "fork"},    {8, "compat.creat"},
        {11, "obs_execv"}, {14, "compat11.mknod"}, {20, "getpid"}, {599, "#599"},
        {601, "pdwait"},   {602, "renameat2"},
    };
    for (const auto& c : cases) {
        clearSerial();
        EXPECT_EQ(call(c.n), rax(-38)) << c.n;
        EXPECT_EQ(serial(), line(c.id)) << c.n;
    }
}

TEST_F(ReportTest, GeneratedNameTableMatchesItsFile) {
    const std::map<uint64_t, std::string> names = namesFromFile();
    ASSERT_FALSE(names.empty()) << "cannot read " << VORN_SYSCALL_NAMES_FILE;
    // The table must end right after the highest number in the file. rbegin() needs a map with
    // entries, which the assertion above ensures.
    EXPECT_EQ(syscallnames_count, names.rbegin()->first + 1);
    for (uint64_t n = 0; n < syscallnames_count; ++n) {
        const auto it = names.find(n);
        // Numbers the file skips are expected as empty; a null entry and an empty string count as
        // the same here.
        const std::string expected = it == names.end() ? "" : it->second;
        EXPECT_EQ(syscallnames[n] ? std::string(syscallnames[n]) : "", expected) << n;
    }
}

TEST(UpstreamNameTest, AbsentAndEmptyEntriesAndBoundsAreHonoured) {
    // Filled well past the limit, so the refusal of 603 below comes from the bound on the number
    // itself and not from a missing entry or from count; 602 is the last one accepted.
    std::vector<const char*> big(700, "x");
    const char* small[] = {"syscall", nullptr, "", "#3"};
    struct Case {
        uint64_t n;
        const char* const* table;
        uint64_t count;
        const char* name; // null: absent
    };
    const Case cases[] = {
        {0, small, 4, "syscall"},
        {1, small, 4, nullptr},
        {2, small, 4, nullptr},
        {3, small, 4, "#3"},
        {4, small, 4, nullptr},
        {0, small, 0, nullptr},
        {602, big.data(), 700, "x"},
        {603, big.data(), 700, nullptr},
        {UINT64_MAX, big.data(), 700, nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<Text> got = dispatch::upstreamName(c.n, c.table, c.count);
        if (c.name == nullptr) {
            EXPECT_FALSE(got.has_value()) << c.n;
        } else {
            ASSERT_TRUE(got.has_value()) << c.n;
            EXPECT_EQ(std::string(got->ptr, got->len), c.name) << c.n;
        }
    }
}

TEST_F(ReportTest, EachNumberIsReportedOnce) {
    for (int i = 0; i < 3; ++i) {
        // The two numbers alternate, so remembering just the latest one would not pass.
        EXPECT_EQ(call(3), rax(-38));
        EXPECT_EQ(call(5000), rax(-38));
    }
    EXPECT_EQ(serial(), line("READ") + line("0x0000000000001388"));
}

TEST_F(ReportTest, AfterSixtyFourNumbersNewOnesAreReportedEveryTime) {
    std::string expected;
    for (uint64_t n = 0; n < 64; ++n) {
        call(0x10000 + n);
        std::ostringstream hex;
        hex << "0x" << std::hex;
        // width() lasts for one output, so it is set after "0x" is written and right before the
        // number: 0x10000 gives 0x0000000000010000.
        hex.width(16);
        hex.fill('0');
        hex << 0x10000 + n;
        expected += line(hex.str());
    }
    EXPECT_EQ(serial(), expected);

    clearSerial();
    for (uint64_t n = 0; n < 64; ++n)
        call(0x10000 + n); // all remembered
    EXPECT_EQ(serial(), "");

    // The 64 places are taken, so 6000 (0x1770) is not remembered and prints its line on all three
    // calls.
    for (int i = 0; i < 3; ++i)
        call(6000);
    EXPECT_EQ(serial(),
              line("0x0000000000001770") + line("0x0000000000001770") + line("0x0000000000001770"));
}

} // namespace
