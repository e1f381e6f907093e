// The IDT built from the stub table, frame slots with and without an error
// code, and the dispatcher's routing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "hal/cpu/idt.hpp"
#include "hal/entry/entry.hpp"
#include "tests/fakes/fake_hw.hpp"
#include "tests/support/cpu_test_support.hpp"

namespace {

using cputest::makeFrame;

TEST(IdtTable, GatesFollowTheDispatchTable) {
    struct Case {
        const char* name;
        uint64_t (*stub)(uint32_t v);
    };
    const Case cases[] = {
        {"stub block", [](uint32_t v) -> uint64_t { return 0xffffffff80003000ull + 16 * v; }},
        {"every offset part differs",
         [](uint32_t v) -> uint64_t {
             // The multiplication copies `v` into all four 16-bit parts, without carries because
             // `v` stays below 256. Vector 1 gives 0x0122456689aacdee, so a gate with swapped or
             // lost offset parts cannot match.
             return 0x0123456789abcdefull ^ (v * 0x0001000100010001ull);
         }},
    };
    for (const auto& c : cases) {
        fake::reset();
        // The stub addresses must be in place before idt::init, which builds the gates from them.
        for (uint32_t v = 0; v < entry::VECTORS; ++v)
            excDispatchTable[v] = c.stub(v);
        idt::init();
        const idt::IdtEntry* t = idt::table();
        for (uint32_t v = 0; v < entry::VECTORS; ++v) {
            const idt::IdtEntry& g = t[v];
            // A gate splits its offset into 16, 16 and 32 bits. The middle and high parts are
            // widened before the shift; shifting a 32-bit value by 32 would be undefined.
            uint64_t offset =
                g.offset_lo | uint64_t{g.offset_mid} << 16 | uint64_t{g.offset_hi} << 32;
            EXPECT_EQ(offset, c.stub(v)) << c.name << " vector " << v;
            EXPECT_EQ(g.selector, 0x08) << v;
            // Vector 8, the double fault, switches to the IST1 stack, so it can be delivered even
            // when the current stack pointer is bad. The others use no IST stack.
            EXPECT_EQ(g.ist, v == 8 ? 1 : 0) << v;
            // Present, ring 0, 64-bit interrupt gate: interrupts are off on entry, and a ring 3
            // INT instruction cannot use it.
            EXPECT_EQ(g.type_attr, 0x8E) << v;
            EXPECT_EQ(g._zero, 0u) << v;
        }
        const uint64_t base = reinterpret_cast<uint64_t>(t);
        // The limit comes first, low byte first: 256 gates of 16 bytes less one is 0x0fff. The
        // base follows in the same byte order.
        uint8_t expected[10] = {0xff, 0x0f};
        for (int i = 0; i < 8; ++i)
            expected[2 + i] = static_cast<uint8_t>(base >> (8 * i));
        EXPECT_EQ(std::memcmp(idt::idtrImage(), expected, 10), 0) << c.name;
        EXPECT_EQ(std::memcmp(fake::hw().idtr.data(), expected, 10), 0) << c.name;
        EXPECT_EQ(fake::hw().idt_loads, 1u);
    }
}

TEST(IdtTable, ErrorCodeVectorsAreExactlyTheArchitecturalOnes) {
    const std::vector<uint32_t> with_err = {8, 10, 11, 12, 13, 14, 17, 21};
    for (uint32_t v = 0; v < entry::VECTORS; ++v) {
        bool expected = std::find(with_err.begin(), with_err.end(), v) != with_err.end();
        // The function and the table state the same fact separately, so both are held to one list.
        EXPECT_EQ(idt::hasErr(static_cast<uint8_t>(v)), expected) << v;
        EXPECT_EQ(cpuHasErrTable[v], expected ? 1 : 0) << v;
    }
}

TEST(FrameSlots, ProcessorWordsShiftByTheErrorCode) {
    struct Case {
        uint64_t vector;
        uint64_t cs;
        uint32_t rip_slot; // where RIP sits; RFLAGS and RSP follow at +2, +3
        bool has_err;
    };
    const Case cases[] = {
        {14, 0x23, 17, true},  // page fault from ring 3
        {13, 0x08, 17, true},  // general protection
        {8, 0x08, 17, true},   // double fault
        {3, 0x08, 16, false},  // breakpoint
        {6, 0x23, 16, false},  // invalid opcode from ring 3
        {32, 0x23, 16, false}, // timer
        {200, 0x08, 16, false},
    };
    for (const auto& c : cases) {
        cputest::TestFrame t;
        // Each word holds 0x5000 plus its own index, so a value read back names its slot: RIP
        // reads 0x5011 with an error code and 0x5010 without.
        for (uint32_t s = 0; s <= frame::SAVED_WORDS; ++s)
            t.words[s] = 0x5000 + s;
        // Set after the fill, which would overwrite it; the accessors depend on the vector to tell
        // whether an error code is there.
        t.words[frame::SLOT_VECTOR] = c.vector;
        Frame* f = t.frame();
        EXPECT_EQ(f->rip(), 0x5000u + c.rip_slot) << c.vector;
        EXPECT_EQ(f->rflags(), 0x5000u + c.rip_slot + 2) << c.vector;
        EXPECT_EQ(f->rsp(), 0x5000u + c.rip_slot + 3) << c.vector;
        // The error code sits in slot 16, which holds RIP when there is none. Such vectors must
        // therefore report 0 and not the slot's content.
        EXPECT_EQ(f->errCode(), c.has_err ? 0x5000u + 16 : 0u) << c.vector;

        f->setRip(0xdead);
        // Only the RIP slot may change. The vector's slot is skipped because it no longer holds
        // the fill pattern.
        for (uint32_t s = 0; s <= frame::SAVED_WORDS; ++s)
            if (s != frame::SLOT_VECTOR)
                EXPECT_EQ(t.words[s], s == c.rip_slot ? 0xdeadu : 0x5000u + s)
                    << c.vector << " " << s;
    }
}

// Recorded by the handlers below.
Frame* irq_seen = nullptr;
// Counted besides the pointer, so that a handler called twice, or one called for the wrong route,
// shows up.
uint64_t irq_calls = 0;
Frame* exc_seen = nullptr;
uint64_t exc_calls = 0;
void recordIrq(Frame* f) {
    irq_seen = f;
    ++irq_calls;
}
void recordException(Frame* f) {
    exc_seen = f;
    ++exc_calls;
}

class IdtDispatch : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        cputest::reset();
        irq_seen = exc_seen = nullptr;
        irq_calls = exc_calls = 0;
    }
};

TEST_F(IdtDispatch, RoutesByVector) {
    enum class Expect { Irq, Exception, Returns, Halts };
    struct Case {
        uint64_t vector;
        bool irq_registered; // recordIrq at this vector
        bool exception_registered;
        Expect expect;
    };
    const Case cases[] = {
        {32, true, true, Expect::Irq},
        {48, true, false, Expect::Irq},
        {255, true, true, Expect::Irq},
        {200, false, true, Expect::Returns}, // unregistered interrupt
        {255, false, true, Expect::Returns}, // the APIC's spurious vector
        {0, false, true, Expect::Exception},
        {14, true, true, Expect::Exception},
        {31, false, true, Expect::Exception},
        {6, false, false, Expect::Halts}, // no exception handler yet
        {13, false, false, Expect::Halts},
    };
    for (const auto& c : cases) {
        // Run by hand for each row: the later rows expect no exception handler, so one set by an
        // earlier row must be gone, and the counts must start at zero.
        SetUp();
        // Registering a vector below 32 traps, so row {14, true, true} registers no interrupt
        // handler and still has to reach the exception handler.
        if (c.irq_registered && c.vector >= 32)
            idt::registerIrq(static_cast<uint8_t>(c.vector), recordIrq);
        if (c.exception_registered)
            idt::setExceptionHandler(recordException);
        // Whether the frame gets an error-code word must match what the dispatcher assumes for
        // this vector, or its slots would be off by one.
        bool err = idt::hasErr(static_cast<uint8_t>(c.vector));
        auto t = makeFrame(c.vector, {0x401000, 0x23, 0x202, 0x7fff0000, 0x1b}, err, 0x4);
        // A copy taken before the call, for the byte-by-byte comparison after it.
        const auto before = t;

        if (c.expect == Expect::Halts) {
            EXPECT_THROW(cpuExcHandler(t.frame()), fake::Halted) << c.vector;
            EXPECT_FALSE(fake::hw().interrupts_enabled);
        } else {
            cpuExcHandler(t.frame());
        }
        EXPECT_EQ(irq_calls, c.expect == Expect::Irq ? 1u : 0u) << c.vector;
        EXPECT_EQ(exc_calls, c.expect == Expect::Exception ? 1u : 0u) << c.vector;
        if (c.expect == Expect::Irq)
            EXPECT_EQ(irq_seen, t.frame());
        if (c.expect == Expect::Exception)
            EXPECT_EQ(exc_seen, t.frame());
        // Nothing but a handler touches the frame; no acknowledgement, no output.
        EXPECT_EQ(std::memcmp(before.words, t.words, sizeof t.words), 0) << c.vector;
        EXPECT_TRUE(fake::hw().port_writes.empty()) << c.vector;
    }
}

TEST_F(IdtDispatch, BadVectorsAreFatal) {
    // Registering below 32 would write before the interrupt table.
    EXPECT_THROW(idt::registerIrq(31, recordIrq), fake::Trapped);
    EXPECT_THROW(idt::registerIrq(0, recordIrq), fake::Trapped);
    // Frames whose vector no stub pushes: just past the table, past it by
    // the interrupts' own offset, and so large that subtracting that offset
    // would wrap.
    idt::setExceptionHandler(recordException);
    // Both handlers are in place, so a frame routed wrongly would be counted and not merely lost.
    idt::registerIrq(32, recordIrq);
    // For example, 288 - 32 = 256 is still outside the 256 vectors.
    for (const uint64_t vector : {uint64_t{256}, uint64_t{288}, ~uint64_t{0}}) {
        auto t = makeFrame(vector, {0x401000, 0x23, 0x202, 0x7fff0000, 0x1b}, false);
        EXPECT_THROW(cpuExcHandler(t.frame()), fake::Trapped) << vector;
    }
    EXPECT_EQ(irq_calls + exc_calls, 0u);
}

} // namespace
