/*
 * Fills saved frames slot by slot, and clears the handlers registered with idt, which would
 * otherwise carry over between tests.
 */
#include "tests/support/cpu_test_support.hpp"

#include <initializer_list>

#include "hal/cpu/idt.hpp"
#include "hal/entry/entry.hpp"

namespace cputest {

TestFrame makeFrame(uint64_t vector, HwWords hw, bool with_err, uint64_t err) {
    TestFrame t;
    for (uint32_t s = frame::SLOT_RAX; s <= frame::SLOT_R15; ++s)
        t.words[s] = 0x0101010101010101ull * (s + 1);
    t.words[frame::SLOT_VECTOR] = vector;
    uint32_t n = frame::SLOT_HW;
    // An error code takes SLOT_HW itself and pushes rip to ss one word up.
    if (with_err)
        t.words[n++] = err;
    for (uint64_t w : {hw.rip, hw.cs, hw.rflags, hw.rsp, hw.ss})
        t.words[n++] = w;
    return t;
}

void reset() {
    idt::setExceptionHandler(nullptr);
    // The counter is wider than the vector because a uint8_t could never reach a bound of 256.
    for (uint32_t v = idt::FIRST_IRQ; v < idt::VECTORS; ++v)
        idt::registerIrq(static_cast<uint8_t>(v), nullptr);
}

} // namespace cputest
