// Shared pieces of the CPU tests: saved frames built word by word, and a
// clean dispatcher state for each test.
#pragma once

#include <cstdint>

#include "hal/cpu/frame.hpp"

namespace cputest {

// A frame as excCommon leaves it: 16 software words, then the processor's
// words with or without an error code.
struct TestFrame {
    uint64_t words[frame::SAVED_WORDS + 1] = {};

    Frame* frame() { return reinterpret_cast<Frame*>(words); }
};

struct HwWords {
    uint64_t rip, cs, rflags, rsp, ss;
};

// General registers get distinct values (0x0101..01 for rax, 0x0202..02 for
// rbx, ...), so a swapped slot shows.
TestFrame makeFrame(uint64_t vector, HwWords hw, bool with_err, uint64_t err = 0);

// Back to no exception handler and no interrupt handler (each test's fresh instance).
void reset();

} // namespace cputest
