// The kernel log: every line the kernel prints goes through here to COM1
// (and to the screen console). No buffer, no levels, no state of its own.
// One call's text comes out whole: interrupts are off while it is written,
// so no task switch puts another task's output into the middle of it.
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

// Interrupts off while it lives, then as they were before.
class Whole {
  public:
    Whole();
    ~Whole();
    Whole(const Whole&) = delete;
    Whole& operator=(const Whole&) = delete;

  private:
    bool enabled_;
};

// A whole line (or any text) in one call; placeholders as in lib/fmt.hpp:
// {} decimal or text, {x} "0x" + 16 hex digits.
//   klog::print("[orik] smp: {} cpu online (bsp_lapic_id={})\r\n", online, id);
// puts for a caller that holds a Whole already.
void putsHeld(Text s);

template <typename... Args>
void print(fmt::FormatFor<Args...> format, const Args&... args) {
    const Whole whole;
    fmt::write(&klog::putsHeld, format, args...);
}

} // namespace klog
