/*
 * Sends system calls through the dispatcher with a simulated caller in front and a fake scheduler
 * behind, and checks RAX, the serial output and what reached the fake. A table row names a kind of
 * user buffer; place() builds a fresh caller, puts the text there and returns the address for
 * call(). Since place() resets the fakes, settings for a case must come after it. Errors are
 * negative errno values seen as unsigned, such as rax(-14) for EFAULT. The self-test cases also
 * need a host page at a fixed address, which the class maps and releases.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>

#include "tests/kernel/syscall/dispatch_fixture.hpp"

namespace {

using systest::KERNEL_ADDRESS;
using systest::PAGE;
using systest::rax;

using syscall_ids::CLOCK_NOW;
using syscall_ids::THREAD_EXIT;
using syscall_ids::THREAD_SELF;
using syscall_ids::THREAD_SPAWN;
using syscall_ids::THREAD_YIELD;
using syscall_ids::WRITE;

class DispatchTest : public systest::DispatchFixture {
  protected:
    static constexpr uint64_t SELF_TEST_ADDRESS = 0x400000;

    // Makes the self-test's spawn address readable for the caller: mapped in
    // the simulated tables and backed by a host page at that same address,
    // since the dispatcher then reads it. False when the host has it in use.
    bool mapSelfTestAddress() {
        void* want = reinterpret_cast<void*>(SELF_TEST_ADDRESS);
        // MAP_FIXED_NOREPLACE fails instead of replacing a mapping the test process already has
        // there. A system that does not know the flag may place the page elsewhere, so the address
        // is compared and a stray page is given back.
        void* got = mmap(want, PAGE, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (got != want) {
            if (got != MAP_FAILED)
                munmap(got, PAGE);
            return false;
        }
        host_page_ = got;
        mapPage(SELF_TEST_ADDRESS, paging::PTE_USER);
        return true;
    }

    // fresh() reaches this override before the new SetUp, and gtest calls it again at the end.
    // Clearing host_page_ keeps the second call from unmapping an address that may by then be in
    // other use.
    void TearDown() override {
        if (host_page_ != nullptr)
            munmap(host_page_, PAGE);
        host_page_ = nullptr;
        DispatchFixture::TearDown();
    }

    // Where a case's user buffer lies: its text in the mapped page (from
    // offset 16, or ending on the page's last byte), starting 3 bytes before
    // the unmapped page, or where the caller may not point.
    enum Where { MAPPED, LAST_BYTES, ACROSS_INTO_HOLE, IN_HOLE, KERNEL, WRAPS, NOT_USER };

    // Puts `text` where `where` says in a fresh caller; returns the address
    // the call gets.
    uint64_t place(Where where, const std::string& text) {
        // Must come first: it replaces the user pages and the page tables, so an address or
        // mapping made earlier would be lost.
        fresh();
        switch (where) {
        case MAPPED:
            return put(16, text);
        case LAST_BYTES:
            return put(PAGE - text.size(), text);
        case ACROSS_INTO_HOLE:
            // The whole text can be written because both host pages exist; the second is missing
            // just from the simulated tables. Of "hello", three bytes are readable to the caller
            // and two are not.
            return put(PAGE - 3, text);
        case IN_HOLE:
            return at(PAGE);
        case KERNEL:
            return KERNEL_ADDRESS;
        case WRAPS:
            // With a length of 0x20 the end wraps to 0x10, a low address that a check of the end
            // alone would accept.
            return 0xFFFFFFFFFFFFFFF0ull;
        case NOT_USER:
            // The page is entered in the tables without PTE_USER, so finding a mapping is not
            // enough to pass.
            mapPage(0x7000000000ull, paging::PTE_WRITE);
            return 0x7000000000ull;
        }
        return 0;
    }

  private:
    void* host_page_ = nullptr;
};

TEST_F(DispatchTest, WriteChecksDescriptorBufferAndLength) {
    struct Case {
        const char* what;
        uint64_t fd;
        Where where;
        uint64_t length;
        uint64_t result;
        const char* printed;
    };
    // The rows fix the order of checks: the descriptor comes first, so fd 0 gives -22 even with
    // length 0, and length 0 then succeeds whatever the address. The descriptor counts in full
    // width; 0x100000001 cut to 32 bits would be 1 and pass as stdout.
    const Case cases[] = {
        {"stdout", 1, MAPPED, 5, 5, "hello"},
        {"stderr", 2, MAPPED, 5, 5, "hello"},
        {"stdin", 0, MAPPED, 5, rax(-22), ""},
        {"fd 3", 3, MAPPED, 5, rax(-22), ""},
        {"fd 1 in the upper half of the register", 0x100000001ull, MAPPED, 5, rax(-22), ""},
        {"fd -1", UINT64_MAX, MAPPED, 5, rax(-22), ""},
        {"length 0, valid buffer", 1, MAPPED, 0, 0, ""},
        {"length 0, kernel address", 1, KERNEL, 0, 0, ""},
        {"length 0, unmapped address", 2, IN_HOLE, 0, 0, ""},
        {"length 0 to fd 0 still fails the fd", 0, KERNEL, 0, rax(-22), ""},
        {"last bytes of the mapped page", 1, LAST_BYTES, 5, 5, "hello"},
        {"runs into the unmapped page", 1, ACROSS_INTO_HOLE, 5, rax(-14), ""},
        {"unmapped page", 1, IN_HOLE, 1, rax(-14), ""},
        {"kernel half", 1, KERNEL, 1, rax(-14), ""},
        {"range wraps past 2^64", 1, WRAPS, 0x20, rax(-14), ""},
        {"huge length overflows", 1, MAPPED, UINT64_MAX, rax(-14), ""},
        {"length with the sign bit", 1, MAPPED, 0x8000000000000005ull, rax(-14), ""},
        {"page without the user bit", 1, NOT_USER, 1, rax(-14), ""},
    };
    for (const auto& c : cases) {
        const uint64_t address = place(c.where, "hello");
        clearSerial();
        EXPECT_EQ(call(WRITE, c.fd, address, c.length), c.result) << c.what;
        EXPECT_EQ(serial(), c.printed) << c.what;
    }
}

TEST_F(DispatchTest, WriteCopiesEveryByteUnchanged) {
    // The explicit 13 is needed because the literal holds a zero byte, at which the string would
    // otherwise end after one character.
    const std::string bytes("a\0b\r\n\xff\x1b[0m\xe6\x9c\xaa", 13);
    const uint64_t address = put(100, bytes);
    EXPECT_EQ(call(WRITE, 1, address, bytes.size()), bytes.size());
    EXPECT_EQ(serial(), bytes);
}

TEST_F(DispatchTest, ALongWriteComesOutWholeAndInOrder) {
    // Longer than the kernel buffer it passes through, up to the mapped
    // page's last byte.
    std::string bytes;
    // The pattern repeats every 90 bytes, from '!' to 'z', so neighbouring chunks of a
    // power-of-two size start at different characters and a lost or swapped one shows.
    for (uint64_t i = 0; i < PAGE - 100; ++i)
        bytes.push_back(static_cast<char>('!' + i % 90));
    const uint64_t address = put(100, bytes);
    EXPECT_EQ(call(WRITE, 2, address, bytes.size()), bytes.size());
    EXPECT_EQ(serial(), bytes);
    clearSerial();
    EXPECT_EQ(call(WRITE, 1, address, bytes.size() + 1), rax(-14)) << "one byte into the hole";
    EXPECT_EQ(serial(), "") << "nothing is written before the whole range is checked";
}

TEST_F(DispatchTest, SpawnChecksTheNameBeforeLookingItUp) {
    struct Case {
        const char* what;
        Where where;
        uint64_t length;
        uint64_t result;
        bool looked_up;
    };
    // The length is judged before the address: 0 with a kernel address gives -22 and not -14,
    // whereas WRITE accepts length 0. Lengths 1 and 64 are the limits that pass; their -38 is what
    // comes back from the freshly reset fake once the name has reached it.
    const Case cases[] = {
        {"length 0", MAPPED, 0, rax(-22), false},
        {"length 1", MAPPED, 1, rax(-38), true},
        {"length 64", MAPPED, 64, rax(-38), true},
        {"length 65", MAPPED, 65, rax(-22), false},
        {"length -1", MAPPED, UINT64_MAX, rax(-22), false},
        {"length 0, bad address", KERNEL, 0, rax(-22), false},
        {"name runs into the unmapped page", ACROSS_INTO_HOLE, 8, rax(-14), false},
        {"unmapped page", IN_HOLE, 4, rax(-14), false},
        {"kernel half", KERNEL, 4, rax(-14), false},
    };
    std::string name(64, 'n');
    for (size_t i = 0; i < name.size(); ++i)
        name[i] = static_cast<char>('A' + i % 26);
    for (const auto& c : cases) {
        const uint64_t address = place(c.where, name);
        EXPECT_EQ(call(THREAD_SPAWN, address, c.length), c.result) << c.what;
        const auto& names = schedfake::state().spawned_names;
        if (c.looked_up) {
            ASSERT_EQ(names.size(), 1u) << c.what;
            EXPECT_EQ(names[0], name.substr(0, c.length)) << c.what;
        } else {
            EXPECT_TRUE(names.empty()) << c.what;
        }
    }
}

TEST_F(DispatchTest, SpawnResultsFollowTheLoader) {
    struct Case {
        bool fails;
        Error error;
        uint32_t pid;
        uint64_t result;
    };
    // A successful spawn returns the pid itself, so the error in the first two rows plays no part
    // in the result.
    const Case cases[] = {
        {false, Error::NoPrograms, 1, 1},
        {false, Error::NoPrograms, 31, 31},
        {true, Error::OutOfMemory, 0, rax(-12)},
        {true, Error::NoMemory, 0, rax(-12)},
        {true, Error::NoTaskSlot, 0, rax(-11)},
        {true, Error::NoPrograms, 0, rax(-38)},
        {true, Error::NoSuchProgram, 0, rax(-2)},
        {true, Error::MapFailed, 0, rax(-22)},
        {true, Error::BadArchive, 0, rax(-22)},
        {true, Error::BadImage, 0, rax(-22)},
        {true, Error::BadDynamic, 0, rax(-22)},
        {true, Error::MissingLibrary, 0, rax(-22)},
        {true, Error::TooManyLibraries, 0, rax(-22)},
        {true, Error::UndefinedSymbol, 0, rax(-22)},
    };
    const uint64_t name = put(0, "initd");
    for (const auto& c : cases) {
        schedfake::state().spawn_fails = c.fails;
        schedfake::state().spawn_error = c.error;
        schedfake::state().spawn_pid = c.pid;
        EXPECT_EQ(call(THREAD_SPAWN, name, 5), c.result) << errorName(c.error).ptr;
    }
}

TEST_F(DispatchTest, ThreadCallsReachTheScheduler) {
    schedfake::state().current.tid = 7;
    EXPECT_EQ(call(THREAD_SELF), 7u);
    EXPECT_EQ(schedfake::state().yield_requests, 0u);
    EXPECT_EQ(call(THREAD_YIELD), 0u);
    EXPECT_EQ(schedfake::state().yield_requests, 1u);
    // The fake's exit throws, standing for a call that does not come back, and carries the exit
    // code to the check.
    try {
        call(THREAD_EXIT, 42);
        ADD_FAILURE() << "THREAD_EXIT returned";
    } catch (const schedfake::Exited& e) {
        EXPECT_EQ(e.code, 42u);
    }
    // A task number outside the table is the scheduler's bug, not a result.
    schedfake::state().current.tid = 32;
    EXPECT_THROW(call(THREAD_SELF), fake::Trapped);
    EXPECT_EQ(serial(), "");
}

TEST_F(DispatchTest, ClockCountsTenMillisecondTicks) {
    struct Case {
        uint64_t ticks, ns;
    };
    // The last row is the largest count that fits: 1844674407370 * 10^7 lies 9551616 below 2^64.
    // One more tick adds 10^7, so the call must trap instead of returning a wrapped time.
    const Case cases[] = {
        {0, 0}, {1, 10000000}, {3, 30000000}, {1844674407370ull, 18446744073700000000ull}};
    for (const auto& c : cases) {
        schedfake::state().ticks = c.ticks;
        EXPECT_EQ(call(CLOCK_NOW), c.ns) << c.ticks;
    }
    schedfake::state().ticks = 1844674407371ull; // the product would pass 2^64
    EXPECT_THROW(call(CLOCK_NOW), fake::Trapped);
}

TEST_F(DispatchTest, SelfTestPassesOnlyWithTheExpectedAnswers) {
    // 0x400000 is not in the simulated tables yet, so the self-test's spawn is turned away before
    // a name reaches the loader.
    EXPECT_TRUE(dispatch::selfTest());
    EXPECT_EQ(schedfake::state().yield_requests, 1u); // left for the first tick
    EXPECT_TRUE(schedfake::state().spawned_names.empty());

    // 0x400000 readable: the spawn gets past the check, so the test fails.
    if (!mapSelfTestAddress())
        GTEST_SKIP() << "host address 0x400000 is in use; cannot stage a readable spawn name";
    EXPECT_FALSE(dispatch::selfTest());
}

// The stage wraps selfTest(): success prints one line, while failure must stop the kernel, which
// the fake shows by throwing Halted.
TEST_F(DispatchTest, SelfTestStageReportsOrStops) {
    dispatch::selfTestStage();
    EXPECT_EQ(serial(), "[orik] syscall: dispatch self-test ok\r\n");

    clearSerial();
    if (!mapSelfTestAddress())
        GTEST_SKIP() << "host address 0x400000 is in use; cannot stage a readable spawn name";
    EXPECT_THROW(dispatch::selfTestStage(), fake::Halted);
    EXPECT_EQ(serial(), "[orik] PANIC: syscall: 分发器自检失败\r\n");
}

} // namespace
