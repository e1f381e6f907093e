// The boot programs' only output: COM1, polled, with a bounded wait per byte
// so a dead or absent transmitter cannot hang the boot. Also their stops,
// which all end in a halt after their last line.
#pragma once

#include <stdint.h>

#include "lib/fmt.hpp"
#include "lib/text.hpp"

namespace serial {

// The UART programmed with OUT2 off.
void serialInit();
// Each byte waits for the transmitter only within its budget
// (uart16550::BOUNDED_RETRIES), then is dropped.
void serialPutc(uint8_t byte);
void serialPuts(Text s);

// A whole line in one call; placeholders as in lib/fmt.hpp: {} decimal or
// text, {h} "0x" + the digits without leading zeros.
//   serial::print("[initvorn] 读入 {} {} 字节\r\n", name, count);
template <typename... Args>
void print(fmt::FormatFor<Args...> format, const Args&... args) {
    fmt::write(&serialPuts, format, args...);
}

// The program's name in brackets that opens every line the shared stages
// print: "[initvorn]" unless the program set its own.
void setTag(Text tag);
Text tag();

// Interrupts off, halt, forever.
[[noreturn]] void halt();

// tag() + " 装载失败：" + text + CR LF, then halt.
[[noreturn]] void fatal(Text text);

// A broken internal invariant or an arithmetic overflow: a fatal stop whose
// text names the check that failed.
[[noreturn]] void internalFault(Text what);

// Overflow-checked arithmetic on sizes and addresses; an overflow is an
// internal fault named by `what`.
uint64_t checkedAdd(uint64_t a, uint64_t b, Text what);
uint64_t checkedMul(uint64_t a, uint64_t b, Text what);

} // namespace serial
