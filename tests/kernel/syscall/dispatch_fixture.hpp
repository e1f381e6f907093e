// A caller's address space for the dispatcher tests. The "user" pages are two
// host pages whose own addresses are mapped (or not) in simulated page tables
// current in CR3, so uaccess checks the tables and then copies from them
// directly, as it does from a real caller's memory.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/orik/kelt/mm/uaccess.hpp"
#include "kernel/orik/kelt/syscall/dispatch.hpp"
#include "tests/kernel/syscall/sched_proc_fake.hpp"
#include "tests/support/sim_memory.hpp"

namespace systest {

constexpr uint64_t PAGE = mmtest::PAGE;
constexpr uint64_t KERNEL_ADDRESS = 0xFFFFFFFF80000000ull;
// -ENOSYS and friends as they appear in RAX.
constexpr uint64_t rax(int64_t v) { return static_cast<uint64_t>(v); }

class DispatchFixture : public ::testing::Test {
  protected:
    mmtest::SimMemory mem{0x100000, 2 * mmtest::MIB};
    uint64_t root = 0;
    // user[0, PAGE) is mapped user-readable; user[PAGE, 2 * PAGE) is not.
    char* user = nullptr;

    void SetUp() override {
        mmtest::freeFrames(0x100000, 32 * PAGE);
        root = mmtest::zeroedFrame();
        fake::reset();
        user = static_cast<char*>(std::aligned_alloc(PAGE, 2 * PAGE));
        std::memset(user, 'u', 2 * PAGE);
        ASSERT_LT(at(2 * PAGE), uaccess::USER_MAX) << "host buffer outside the user half";
        ASSERT_TRUE(paging::map4k(root, at(0), 0x5000, paging::PTE_USER | paging::PTE_NX).ok());
        fake::hw().cr3 = root;
        schedfake::reset();
        dispatch::reset();
    }

    void TearDown() override {
        std::free(user);
        user = nullptr;
    }

    // A fresh caller for the next case of a table.
    void fresh() {
        TearDown();
        SetUp();
    }

    // The user address of user[offset].
    uint64_t at(uint64_t offset) const { return reinterpret_cast<uint64_t>(user) + offset; }

    // user[offset...] = text; returns its user address.
    uint64_t put(uint64_t offset, const std::string& text) {
        std::memcpy(user + offset, text.data(), text.size());
        return at(offset);
    }

    // Maps another host page, or the page of `address`, with `flags`.
    void mapPage(uint64_t address, uint64_t flags) {
        ASSERT_TRUE(paging::map4k(root, address & ~(PAGE - 1), 0x6000, flags).ok());
    }

    static uint64_t call(uint64_t n, uint64_t rdi = 0, uint64_t rsi = 0, uint64_t rdx = 0) {
        Frame f{};
        f.rax = n;
        f.rdi = rdi;
        f.rsi = rsi;
        f.rdx = rdx;
        f.rbx = 0x1111;
        f.r15 = 0x2222;
        syscallDispatch(&f);
        // Only RAX carries the result.
        EXPECT_EQ(f.rbx, 0x1111u);
        EXPECT_EQ(f.rdi, rdi);
        EXPECT_EQ(f.rsi, rsi);
        EXPECT_EQ(f.rdx, rdx);
        EXPECT_EQ(f.r15, 0x2222u);
        return f.rax;
    }

    static std::string serial() { return fake::hw().serial(); }
    static void clearSerial() { fake::hw().port_writes.clear(); }
};

} // namespace systest
