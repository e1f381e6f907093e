// The program loader's test fixture: simulated RAM and the real scheduler;
// programs and libraries built by the tests are packed into a ramdisk,
// spawned, and judged by what the new address space holds (bytes, page
// protections, relocated words, the stack), by the task the scheduler got
// and by the exact serial lines.
#pragma once

// Before any C library header: proc::NAME_MAX is also a macro there.
#include "kernel/orik/kelt/proc/proc.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hal/mem/paging.hpp"
#include "kernel/orik/kelt/elf/dynlink.hpp"
#include "kernel/orik/kelt/mm/uaccess.hpp"
#include "tests/support/dso_builder.hpp"
#include "tests/support/sched_fixture.hpp"
#include "tests/support/ustar_builder.hpp"

namespace proctest {

using namespace paging;
using schedtest::hex;

constexpr uint32_t R_64 = 1, R_PC32 = 2, R_GLOB_DAT = 6, R_JUMP_SLOT = 7, R_RELATIVE = 8;
constexpr uint64_t PAGE = mmtest::PAGE;
constexpr uint64_t LIB0 = proc::LIB_BASE;
constexpr uint64_t LIB1 = proc::LIB_BASE + proc::LIB_STRIDE;
constexpr uint64_t LIB2 = proc::LIB_BASE + 2 * proc::LIB_STRIDE;
// Protections of the three segments every built object has.
constexpr uint64_t HEADERS = PTE_PRESENT | PTE_USER | PTE_NX;
constexpr uint64_t CODE = PTE_PRESENT | PTE_USER;
constexpr uint64_t DATA = PTE_PRESENT | PTE_USER | PTE_WRITE | PTE_NX;

inline std::string bytesOf(const dso::Built& b) {
    return std::string(b.bytes.begin(), b.bytes.end());
}

// A program at its own addresses, without a dynamic section.
inline dso::Spec staticProgram(uint64_t link_base = 0x400000) {
    dso::Spec s;
    s.type = dso::ET_EXEC;
    s.link_base = link_base;
    s.dynamic = false;
    return s;
}

inline dso::Spec library(uint8_t seed, std::vector<std::string> needed = {},
                         std::vector<dso::Symbol> symbols = {}) {
    dso::Spec s;
    s.seed = seed;
    s.needed = std::move(needed);
    s.symbols = std::move(symbols);
    s.data_memsz = PAGE;
    return s;
}

inline std::string libLine(const std::string& name, uint64_t base) {
    return "[orik] dynlink: lib " + name + " base=" + hex(base) + " entry=" + hex(base + PAGE) +
           "\r\n";
}

// Simulated RAM, the real scheduler and a program loader with nothing
// registered and no task spawned.
class LoaderFixture : public schedtest::SchedFixture {
  protected:
    void SetUp() override {
        SchedFixture::SetUp();
        proc::reset();
        initSched();
    }
    void TearDown() override {
        proc::reset();
        SchedFixture::TearDown();
    }
};

class ProcTest : public LoaderFixture {
  protected:
    ustar_test::Builder ramdisk;

    dso::Built add(const std::string& path, const dso::Spec& spec) {
        dso::Built b = dso::build(spec);
        ramdisk.add(path, bytesOf(b));
        return b;
    }
    void registerRamdisk() {
        ramdisk.end();
        proc::registerPrograms(ramdisk.archive());
    }

    // A fresh space to load into directly, as spawn would make it.
    vmm::AddressSpace freshSpace() {
        dynlink::reset();
        const auto space = vmm::createAddressSpace();
        EXPECT_TRUE(space.has_value());
        return space.value_or(vmm::AddressSpace{});
    }

    static std::vector<uint8_t> read(vmm::AddressSpace as, uint64_t va, uint64_t len) {
        std::vector<uint8_t> out(len);
        EXPECT_TRUE(dynlink::readUser(as, va, out.data(), len)) << std::hex << va;
        return out;
    }
    static uint64_t word(vmm::AddressSpace as, uint64_t va) {
        uint64_t v = 0;
        EXPECT_TRUE(dynlink::readUser(as, va, &v, sizeof v)) << std::hex << va;
        return v;
    }
    // The leaf entry's flags, 0 when nothing maps the page.
    static uint64_t flags(vmm::AddressSpace as, uint64_t va) {
        const auto found = lookup(as.pml4_phys, va);
        return found.mapped ? found.entry & ~PTE_ADDR_MASK : 0;
    }

    // The object built from `seed` sits at `at`: its bytes, its zero tails
    // and the protections of its three segments.
    static void expectObject(vmm::AddressSpace as, uint64_t at, const dso::Built& b, uint8_t seed,
                             const char* what, bool alone = true) {
        SCOPED_TRACE(what);
        EXPECT_EQ(flags(as, at), HEADERS);
        EXPECT_EQ(read(as, at, 64), std::vector<uint8_t>(b.bytes.begin(), b.bytes.begin() + 64));
        EXPECT_EQ(flags(as, at + b.code), CODE);
        const auto code = read(as, at + b.code, PAGE);
        for (uint64_t i = 0; i < PAGE; ++i)
            ASSERT_EQ(code[i], i < dso::CODE_BYTES ? dso::codeByte(seed, i) : 0) << i;
        for (uint64_t page = at + b.data; page < at + b.end; page += PAGE)
            EXPECT_EQ(flags(as, page), DATA) << std::hex << page;
        const auto data = read(as, at + b.data, dso::DATA_BYTES);
        for (uint64_t i = 0; i < dso::DATA_BYTES; ++i)
            ASSERT_EQ(data[i], dso::dataByte(seed, i)) << i;
        if (alone)
            EXPECT_EQ(flags(as, at + b.end), 0u) << "mapped past the object's end";
    }

    // The task spawned: ready, in the loaded space, entering at `entry` with
    // the initial stack pointer, over 16 zeroed stack pages.
    static void expectTask(const proc::Loaded& l, uint64_t entry) {
        EXPECT_EQ(l.entry, entry);
        const sched::Task& t = sched::task(l.pid);
        EXPECT_EQ(t.state, sched::State::ready);
        EXPECT_EQ(t.aspace.pml4_phys, l.aspace.pml4_phys);
        const auto* frame = reinterpret_cast<const uint64_t*>(t.frame_base);
        EXPECT_EQ(frame[16], entry);
        EXPECT_EQ(frame[19], proc::USER_STACK_INIT);
        EXPECT_EQ(proc::USER_STACK_INIT, 0x3FFFFFFFFFF8u);
        for (uint64_t page = 0x3FFFFFFF0000; page < 0x400000000000; page += PAGE) {
            EXPECT_EQ(flags(l.aspace, page), DATA) << std::hex << page;
            const auto bytes = read(l.aspace, page, PAGE);
            EXPECT_EQ(bytes, std::vector<uint8_t>(PAGE, 0)) << std::hex << page;
        }
        EXPECT_EQ(flags(l.aspace, 0x3FFFFFFF0000 - 8), 0u) << "the page below the stack";
    }

    static std::string spawnLines(uint32_t pid, uint64_t entry) {
        return "[orik] sched: user frame rip=" + hex(entry) + " cs=" + hex(0x23) +
               " rflags=" + hex(0x202) + " rsp=" + hex(proc::USER_STACK_INIT) + " ss=" + hex(0x1B) +
               "\r\n[orik] proc: spawn user pid=" + std::to_string(pid) + " entry=" + hex(entry) +
               "\r\n";
    }

    static void expectNoTask() { EXPECT_EQ(sched::findFreeSlot(), 1u) << "a task was left"; }
};

} // namespace proctest
