// Processor exceptions (vectors 0-31): every one is fatal and ends in a
// register dump on the serial log, except the invalid-opcode fault that the
// start-up self-test raises to prove the entry, dispatch and return path.
#pragma once

#include <stdint.h>

#include "hal/cpu/frame.hpp"

namespace exc {

constexpr uint64_t VEC_INVALID_OPCODE = 6;
constexpr uint64_t VEC_STACK_FAULT = 12;
constexpr uint64_t VEC_PAGE_FAULT = 14;
constexpr uint64_t UD2_LENGTH = 2; // 0F 0B

// Registers handle with the dispatcher, then runs the self-test: a UD2 that
// the handler must acknowledge and step over.
void init();
void handle(Frame* f);
uint64_t readCr2();
[[noreturn]] void dumpAndHalt(Frame* f);

} // namespace exc
