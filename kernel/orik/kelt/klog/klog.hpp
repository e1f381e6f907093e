// The kernel log: every line the kernel prints goes through here to COM1,
// and then to each sink registered (the screen console, once it runs). No
// buffer, no levels; its only state is the table of sinks. One call's text
// comes out whole on every output: interrupts are off while it is written,
// so no task switch puts another task's output into the middle of it.
#pragma once

#include <stdint.h>

#include "lib/fmt.hpp"
#include "lib/text.hpp"

namespace klog {

void init();

// A further output for the log's bytes. COM1 always comes first, then the
// sinks in the order they were added, all inside the same interrupt hold.
// putHex and putDec write to COM1 alone.
using Sink = void (*)(Text bytes);
constexpr uint32_t MAX_SINKS = 2;
// Adding a sink already there changes nothing; a full table is a kernel bug
// (a failed check).
void addSink(Sink sink);
// Removing a sink that is not there changes nothing.
void removeSink(Sink sink);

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
//   klog::print("[orik] pmm: {} pages free\r\n", pmm::freeCount());
// puts for a caller that holds a Whole already.
void putsHeld(Text s);

template <typename... Args>
void print(fmt::FormatFor<Args...> format, const Args&... args) {
    const Whole whole;
    fmt::write(&klog::putsHeld, format, args...);
}

} // namespace klog
