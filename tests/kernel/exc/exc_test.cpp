// The exception module: the dump's exact text and the invalid-opcode self-test.
#include <gtest/gtest.h>

#include <string>

#include "hal/cpu/idt.hpp"
#include "hal/cpu/msr.hpp"
#include "hal/cpu/x86_tables.hpp"
#include "hal/entry/entry.hpp"
#include "kernel/orik/kelt/exc/exc.hpp"
#include "tests/fakes/fake_hw.hpp"
#include "tests/support/cpu_test_support.hpp"

namespace {

using cputest::makeFrame;

// makeFrame is given no register values, so the same lines serve every case below. Each register
// holds its own repeated byte, so two registers swapped in the dump would show.
const char* const REGISTER_LINES =
    "[orik]   rax=0x0101010101010101 rbx=0x0202020202020202 rcx=0x0303030303030303 "
    "rdx=0x0404040404040404\r\n"
    "[orik]   rsi=0x0505050505050505 rdi=0x0606060606060606 rbp=0x0707070707070707\r\n";

// Simulated exceptions go to the real cpuExcHandler, so x86::ud2() in a test runs the same
// dispatch as a CPU fault would. The route is set after both resets. Tests with a table call SetUp
// again for each row, since gtest runs it just once per test.
class Exc : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        cputest::reset();
        fake::hw().exception_entry = [](Frame* f) { cpuExcHandler(f); };
    }
};

TEST_F(Exc, DumpPrintsTheFrameExactlyAndHalts) {
    // hw lists its words in the order the CPU's IRETQ frame holds them: rip, cs, rflags, rsp, ss.
    // In the first case 0x46 is therefore rflags and the fourth word is rsp. Selectors 0x23 and
    // 0x1b mark a fault taken from ring 3.
    struct Case {
        uint64_t vector;
        cputest::HwWords hw;
        uint64_t err;
        const char* head; // the lines before the general registers
    };
    const Case cases[] = {
        {3,
         {0xffffffff80001234ull, 0x08, 0x46, 0xffffffff80104ff0ull, 0x10},
         0,
         "[orik] PANIC: exception\r\n"
         "[orik]   vector=3 err=0x0000000000000000\r\n"
         "[orik]   rip=0xffffffff80001234 rsp=0xffffffff80104ff0 rflags=0x0000000000000046\r\n"},
        {6,
         {0x0000000000400abcull, 0x23, 0x202, 0x00007fffffffd000ull, 0x1b},
         0,
         "[orik] PANIC: exception\r\n"
         "[orik]   vector=6 err=0x0000000000000000\r\n"
         "[orik]   rip=0x0000000000400abc rsp=0x00007fffffffd000 rflags=0x0000000000000202\r\n"},
        {13,
         {0xffffffff80005678ull, 0x08, 0x10086, 0xffffffff80107f00ull, 0x10},
         0x28,
         "[orik] PANIC: exception\r\n"
         "[orik]   vector=13 err=0x0000000000000028\r\n"
         "[orik]   rip=0xffffffff80005678 rsp=0xffffffff80107f00 rflags=0x0000000000010086\r\n"},
        // The kernel's IRETQ refusing a return to ring 3: a ring-0 #GP.
        {13,
         {0xffffffff800041a3ull, 0x08, 0x6, 0xffffffff80107f58ull, 0x10},
         0,
         "[orik] PANIC: exception\r\n"
         "[orik]   vector=13 err=0x0000000000000000\r\n"
         "[orik]   rip=0xffffffff800041a3 rsp=0xffffffff80107f58 rflags=0x0000000000000006\r\n"},
        {14,
         {0x0000000000401234ull, 0x23, 0x202, 0x00007fffffffe000ull, 0x1b},
         0x6,
         "[orik] PANIC: exception\r\n"
         "[orik]   vector=14 err=0x0000000000000006\r\n"
         "[orik]   rip=0x0000000000401234 rsp=0x00007fffffffe000 rflags=0x0000000000000202 "
         "cr2=0x0000000000401ff8\r\n"},
    };
    for (const auto& c : cases) {
        SetUp();
        exc::init(); // the self-test consumes the armed state first
        // init has just logged the self-test's success line. Dropping it here lets the comparison
        // below cover the whole serial output, and cr2 and the GS base have to be set after it.
        fake::reset();
        // Set for every vector, yet expected only in the line for vector 14: the others must leave
        // cr2 out.
        fake::hw().cr2 = 0x401ff8;
        // The user's GS base, as when the kernel's own return to ring 3
        // faults: a per-CPU read on the way to the dump would throw GsFault.
        fake::hw().msrs[msr::GS_BASE] = 0;
        // Vectors 13 and 14 come with an error code from the CPU, 3 and 6 without one. The dump
        // must still print err as zero for the latter.
        auto t = makeFrame(c.vector, c.hw, idt::hasErr(static_cast<uint8_t>(c.vector)), c.err);
        EXPECT_THROW(cpuExcHandler(t.frame()), fake::Halted) << c.vector;
        EXPECT_EQ(fake::hw().serial(), std::string(c.head) + REGISTER_LINES) << c.vector;
        EXPECT_FALSE(fake::hw().interrupts_enabled);
    }
}

// init executes a UD2 itself and expects the handler to resume behind it, once. The instruction is
// two bytes long, hence rip + 2. The second UD2 finds nothing armed and must end in the dump.
TEST_F(Exc, SelftestStepsOverUd2OnceThenUd2Dumps) {
    exc::init();
    EXPECT_EQ(fake::hw().serial(), "[orik] exc: #UD selftest ok\r\n");
    EXPECT_EQ(fake::hw().ud2_resume_rip, fake::hw().ud2_rip + 2);
    EXPECT_EQ(fake::hw().halts, 0u);

    // serial() is read back from the port writes, so clearing them leaves only the dump in it.
    fake::hw().port_writes.clear();
    EXPECT_THROW(x86::ud2(), fake::Halted);
    const std::string dump = fake::hw().serial();
    // rfind with position 0 can match only at the very start, which makes this a prefix test: no
    // line may come before the panic.
    EXPECT_EQ(dump.rfind("[orik] PANIC: exception\r\n[orik]   vector=6 err=0x0000000000000000\r\n"
                         "[orik]   rip=0xffffffff80001000 ",
                         0),
              0u)
        << dump;
    EXPECT_EQ(dump.find(" cr2="), std::string::npos);
}

TEST_F(Exc, SelftestFailsWhenTheHandlerIsNotReached) {
    struct Case {
        const char* name;
        std::function<void(Frame*)> entry;
    };
    const Case cases[] = {
        // The entry path returns without dispatching.
        {"no dispatch", [](Frame*) {}},
        // Something else took over the exception handler.
        {"other handler",
         [](Frame* f) {
             // The handler is swapped during the exception, after init has installed its own, so
             // the dispatch that follows reaches the empty one and the self-test sees no sign of
             // exc::handle.
             idt::setExceptionHandler([](Frame*) {});
             cpuExcHandler(f);
         }},
    };
    for (const auto& c : cases) {
        SetUp();
        // Has to follow SetUp, which puts the ordinary route back.
        fake::hw().exception_entry = c.entry;
        EXPECT_THROW(exc::init(), fake::Halted) << c.name;
        EXPECT_EQ(fake::hw().serial(), "[orik] PANIC: exc: #UD selftest handler not reached\r\n")
            << c.name;
    }
    // The failed arm does not linger: a later #UD is an ordinary fault.
    SetUp();
    // The handler is installed by hand because exc::init would run the self-test again.
    idt::setExceptionHandler(exc::handle);
    EXPECT_THROW(x86::ud2(), fake::Halted);
    EXPECT_EQ(fake::hw().serial().rfind("[orik] PANIC: exception\r\n", 0), 0u);
}

} // namespace
