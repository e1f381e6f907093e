// Text the monitor gathers before it goes to the kernel log in one call: the
// echo of a burst of keys, or a line put together from pieces. One call of
// the log comes out whole, so a program's output never lands inside it.
#pragma once

#include <stdint.h>

#include "lib/text.hpp"

namespace outbuf {

constexpr uint64_t BYTES = 512;

// Adds `s` (a fmt::Sink): what is gathered goes out first when `s` would not
// fit, and a piece larger than the whole buffer goes out a buffer's worth a
// call, its rest gathered.
void put(Text s);
// Writes what is gathered to the kernel log, and empties the buffer.
void flush();

} // namespace outbuf
