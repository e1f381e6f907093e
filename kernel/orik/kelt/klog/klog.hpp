// The kernel log: every line the kernel prints goes through here to COM1.
// No buffer, no levels, no state of its own.
#pragma once

#include <stdint.h>

#include "lib/fmt.hpp"
#include "lib/text.hpp"

namespace klog {

void init();
void puts(Text s);
void putHex(uint64_t value);
void putDec(uint64_t value);
// "[" tag "] " message CR LF
void line(Text tag, Text message);
// "[orik] PANIC: " message CR LF, then stops the processor for good.
[[noreturn]] void panic(Text message);

// A whole line (or any text) in one call; placeholders as in lib/fmt.hpp:
// {} decimal or text, {x} "0x" + 16 hex digits.
//   klog::print("[orik] smp: {} cpu online (bsp_lapic_id={})\r\n", online, id);
template <typename... Args>
void print(fmt::FormatFor<Args...> format, const Args&... args) {
    fmt::write(&klog::puts, format, args...);
}

} // namespace klog
