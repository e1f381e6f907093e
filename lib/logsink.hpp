// The log as the layers below the kernel see it: hal/ modules print their
// start-up lines and stop through these, without knowing the kernel. The
// kernel's log provides them (kernel/orik/kelt/klog), so every line still goes
// the one way to COM1.
#pragma once

#include "lib/fmt.hpp"
#include "lib/text.hpp"

namespace logsink {

void puts(Text s);
// "[orik] PANIC: " message CR LF, then the processor stops for good.
[[noreturn]] void panic(Text message);

// A whole line in one call; placeholders as in lib/fmt.hpp.
template <typename... Args>
void print(fmt::FormatFor<Args...> format, const Args&... args) {
    fmt::write(&logsink::puts, format, args...);
}

} // namespace logsink
