// The loader's only output: COM1, polled, with a bounded wait per byte so a
// dead or absent transmitter cannot hang the boot. Also the loader's stops,
// which all end in a halt after their last line.
#pragma once

#include <stdint.h>

#include "lib/text.hpp"

namespace serial {

// Status reads spent on one byte before it is dropped: the first read plus
// this many retries.
constexpr uint64_t PUTC_RETRIES = 10'000'001;

void serialInit();
void serialPutc(uint8_t byte);
void serialPuts(Text s);
void serialPutHex(uint64_t value);
void serialPutDec(uint64_t value);

// Interrupts off, halt, forever.
[[noreturn]] void halt();

// "[initvorn] 装载失败：" + text + CR LF, then halt.
[[noreturn]] void fatal(Text text);

// A broken internal invariant or an arithmetic overflow: a fatal stop whose
// text names the check that failed.
[[noreturn]] void internalFault(Text what);

// Overflow-checked arithmetic on sizes and addresses; an overflow is an
// internal fault named by `what`.
uint64_t checkedAdd(uint64_t a, uint64_t b, Text what);
uint64_t checkedMul(uint64_t a, uint64_t b, Text what);

} // namespace serial
