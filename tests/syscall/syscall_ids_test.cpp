/*
 * Pins the generated system call numbers, their names and the error numbers to literal values, so
 * that a change in the generator's input or output shows up here. User programs depend on these
 * numbers, so they must not move. The last part ties the range below UPSTREAM_MAX to the length of
 * FreeBSD's name table.
 */
#include <gtest/gtest.h>

#include <string>

#include "kernel/orik/kelt/syscall/syscallnames.hpp"
#include "syscall_ids.hpp"

namespace {

TEST(SyscallIdsTest, NumbersAndNamesAreTheAbisOwn) {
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
        // Looked up by the literal value, not the constant, so the name is checked against the
        // expected number even when the constant is wrong.
        const std::optional<Text> got = name(c.value);
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(std::string(got->ptr, got->len), c.name);
    }
    EXPECT_EQ(MAX, 4192u);
    // Picks gaps and edges: 602 and 604 lie on either side of UPSTREAM_MAX, 4100 follows the last
    // thread call, and 4192 is MAX, which has no name itself.
    for (uint64_t unnamed :
         {0ull, 1ull, 2ull, 7ull, 602ull, 604ull, 4095ull, 4100ull, 4192ull, 4193ull, ~0ull})
        EXPECT_FALSE(name(unnamed).has_value()) << unnamed;
}

TEST(SyscallIdsTest, UpstreamMaxCountsFreeBsdsNameTable) {
    // The numbers below UPSTREAM_MAX are FreeBSD's, and the kernel carries
    // FreeBSD's name for each of them.
    ASSERT_EQ(syscallnames_count, syscall_ids::UPSTREAM_MAX);
    EXPECT_STREQ(syscallnames[0], "syscall");
    EXPECT_STREQ(syscallnames[2], "fork");
    // The index is the call number, so entry 4 is FreeBSD's "write", in lower case unlike the
    // kernel's own "WRITE".
    EXPECT_STREQ(syscallnames[syscall_ids::WRITE], "write");
    EXPECT_STREQ(syscallnames[syscall_ids::UPSTREAM_MAX - 1], "renameat2");
}

// FreeBSD numbers some of these differently, for example 35 for EAGAIN and 78 for ENOSYS, although
// the low call numbers are FreeBSD's. The constants are positive; a failed call returns them
// negated, as -38 for E_NOSYS.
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
