// The kernel's screen console: once the boot facts are known, every byte the
// kernel log writes also goes to the boot framebuffer (when there is one and
// its description holds up): a console that starts adds itself to the log's
// sinks, after COM1. Nothing logged before start() is replayed; the
// screen opens with the kernel's banner line, which stays on the top row
// while the log scrolls below it. What the screen showed before is cleared in
// idle time, so that the console costs the boot only its glyphs.
#pragma once

#include <stdint.h>

#include <optional>

#include "boot/handoff/loader_abi.hpp"
#include "lib/text.hpp"

namespace console {

// No framebuffer: nothing. A description the console cannot use: one log
// line saying why, and no console.
void start(const std::optional<loader_abi::Framebuffer>& fb);
// The log's bytes, drawn when the console runs (the log's sink; also for
// drawing on the screen alone).
void write(Text bytes);
// One pixel line more of clearing what the screen showed before the console
// started (see screen::Console::clearSome); false once that is done. For
// idle time, with interrupts off around each call so that no line of the log
// is drawn in the middle of one.
bool clearSome();
bool active();
// Back to no console, and out of the log's sinks (the host tests, between
// boots).
void stop();

// Where the kernel writes the first pixel: the framebuffer's address as the
// boot paths report it (both map it into the direct map and give that
// address). Host tests replace it; nullptr: no console.
uint8_t* reach(const loader_abi::Framebuffer& fb);

} // namespace console
