// Before any C library header: NAME_MAX is also a macro there.
#include "kernel/orik/kelt/proc/proc.hpp"

namespace {
// Both limits are copied into constants here, while NAME_MAX is still a plain identifier. The
// headers included further down may define it as a macro, and proc::NAME_MAX would then no longer
// name the constant. The tests therefore compare these copies.
constexpr uint64_t PROC_NAME_MAX = proc::NAME_MAX;
constexpr uint64_t TABLE_NAME_MAX = syscall_ids::NAME_MAX;
} // namespace

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/orik/kelt/syscall/syscallnames.hpp"
#include "syscall_ids.hpp"
#include "syscallnames_source.hpp"

namespace {

std::string str(Text t) { return std::string(t.ptr, t.len); }

// A row of the call table as the file has it, read independently of the
// generator: kind, name, value, and whether a handler follows.
struct Row {
    std::string kind, name;
    uint64_t value;
    bool handled;
};

// Gives the rows in file order, which the comparison with CALLS relies on. A file that cannot be
// opened yields no rows rather than an error, so the caller has to check for an empty result. A
// third field that is not a number makes std::stoull throw.
std::vector<Row> tableRows() {
    std::vector<Row> rows;
    std::ifstream in(VORN_SYSCALL_TABLE_FILE);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::istringstream cut(line);
        // Cuts at tabs only, so spaces stay inside a field. Two tabs in a row give an empty field,
        // but a tab at the very end adds none: a row of three fields and a trailing tab still
        // counts as three and has no handler.
        for (std::string f; std::getline(cut, f, '\t');)
            fields.push_back(f);
        if (fields.size() < 3)
            continue;
        rows.push_back({fields[0], fields[1], std::stoull(fields[2]), fields.size() > 3});
    }
    return rows;
}

// The numbers programs are built against: once published, a number and its
// name never change (a new call adds a row to the table, not a case here).
TEST(SyscallIdsTest, NumbersAndNamesAreTheAbisOwn) {
    // constant is what the generated header says and value is the number written out by hand, so a
    // changed table cannot move both at once.
    struct Case {
        uint64_t constant, value;
        const char* name;
    };
    using namespace syscall_ids;
    const Case cases[] = {
        {READ, 3, "READ"},
        {WRITE, 4, "WRITE"},
        {OPEN, 5, "OPEN"},
        {CLOSE, 6, "CLOSE"},
        {SOCKET, 97, "SOCKET"},
        {CONNECT, 98, "CONNECT"},
        {BIND, 104, "BIND"},
        {LISTEN, 106, "LISTEN"},
        {GETTIMEOFDAY, 116, "GETTIMEOFDAY"},
        {CLOCK_GETTIME, 232, "CLOCK_GETTIME"},
        {NANOSLEEP, 240, "NANOSLEEP"},
        {_UMTX_OP, 454, "_UMTX_OP"},
        {MMAP, 477, "MMAP"},
        {LSEEK, 478, "LSEEK"},
        {OPENAT, 499, "OPENAT"},
        {FSTAT, 551, "FSTAT"},
        {FSTATAT, 552, "FSTATAT"},
        {UPSTREAM_MAX, 603, "UPSTREAM_MAX"},
        {THREAD_EXIT, 4096, "THREAD_EXIT"},
        {THREAD_YIELD, 4097, "THREAD_YIELD"},
        {THREAD_SELF, 4098, "THREAD_SELF"},
        {THREAD_SPAWN, 4099, "THREAD_SPAWN"},
        {ASPACE_MAP, 4112, "ASPACE_MAP"},
        {ASPACE_UNMAP, 4113, "ASPACE_UNMAP"},
        {CAP_REVOKE, 4128, "CAP_REVOKE"},
        {IPC_CALL, 4144, "IPC_CALL"},
        {MEM_ALLOC, 4160, "MEM_ALLOC"},
        {CLOCK_NOW, 4176, "CLOCK_NOW"},
        {CLOCK_SLEEP, 4177, "CLOCK_SLEEP"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.constant, c.value) << c.name;
        // The lookup goes from number back to name. It has to be asserted before the dereference
        // below, since an unknown number gives an empty optional.
        const std::optional<Text> got = name(c.value);
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(std::string(got->ptr, got->len), c.name);
    }
    EXPECT_EQ(MAX, 4192u);
    EXPECT_EQ(TABLE_NAME_MAX, 64u);
    EXPECT_EQ(PROC_NAME_MAX, TABLE_NAME_MAX);
}

TEST(SyscallIdsTest, TheGeneratedTablesAreTheFilesRows) {
    const std::vector<Row> rows = tableRows();
    ASSERT_FALSE(rows.empty()) << VORN_SYSCALL_TABLE_FILE;
    // Collects the numbers that must have a name; the sweep below expects an empty answer for the
    // numbers outside this set.
    std::set<uint64_t> named;
    std::vector<Row> calls;
    for (const Row& r : rows) {
        // A limit row has a name like a call but is no call, so it is looked up here and left out
        // of the list compared with CALLS.
        if (r.kind == "call" || r.kind == "fast" || r.kind == "limit") {
            named.insert(r.value);
            const std::optional<Text> got = syscall_ids::name(r.value);
            ASSERT_TRUE(got.has_value()) << r.name;
            EXPECT_EQ(str(*got), r.name);
        }
        if (r.kind == "call" || r.kind == "fast")
            calls.push_back(r);
        // The end row fixes MAX without entering the named set, so looking up MAX itself must find
        // nothing.
        if (r.kind == "end")
            EXPECT_EQ(r.value, syscall_ids::MAX);
    }
    // Every other number has no name: the end row, the gaps, and beyond.
    for (uint64_t n = 0; n <= syscall_ids::MAX + 16; ++n)
        EXPECT_EQ(syscall_ids::name(n).has_value(), named.count(n) == 1) << n;
    // The sweep stops 16 past MAX; this tries the largest possible argument as well.
    EXPECT_FALSE(syscall_ids::name(~0ull).has_value());

    // Asserted rather than expected, because the loop indexes CALLS by positions taken from the
    // file's rows.
    ASSERT_EQ(std::size(syscall_ids::CALLS), calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        const syscall_ids::Call& c = syscall_ids::CALLS[i];
        EXPECT_EQ(str(c.name), calls[i].name) << i;
        EXPECT_EQ(c.number, calls[i].value) << calls[i].name;
        EXPECT_EQ(c.implemented, calls[i].handled) << calls[i].name;
    }
}

TEST(SyscallIdsTest, UpstreamMaxCountsFreeBsdsNameTable) {
    // The numbers below UPSTREAM_MAX are FreeBSD's, and the kernel carries
    // FreeBSD's name for each of them.
    ASSERT_EQ(syscallnames_count, syscall_ids::UPSTREAM_MAX);
    EXPECT_STREQ(syscallnames[0], "syscall");
    EXPECT_STREQ(syscallnames[2], "fork");
    EXPECT_STREQ(syscallnames[syscall_ids::WRITE], "write");
    // The count was asserted above, so index 602 is the last entry of the name table and this read
    // stays inside it.
    EXPECT_STREQ(syscallnames[syscall_ids::UPSTREAM_MAX - 1], "renameat2");
}

TEST(SyscallIdsTest, ErrorNumbersAreLinuxs) {
    struct Case {
        uint64_t generated, value;
    };
    const Case cases[] = {
        {syscall_ids::E_NOENT, 2},  {syscall_ids::E_AGAIN, 11}, {syscall_ids::E_NOMEM, 12},
        {syscall_ids::E_FAULT, 14}, {syscall_ids::E_INVAL, 22}, {syscall_ids::E_NOSYS, 38},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.generated, c.value);
}

} // namespace
