// Builds the kernel's boot facts from the loader's record or from the Limine
// boot manager's responses. Neither collector allocates: both fill three
// static arrays owned here.
#pragma once

#include <optional>
#include <stdint.h>

#include "boot/handoff/bootfacts.hpp"
#include "kernel/orik/kelt/error.hpp"

namespace handoff {

constexpr uint64_t MAX_MEMMAP = 256;
constexpr uint64_t MAX_MODULES = 16;
constexpr uint64_t MAX_CPUS = 64;

// The record at `loader_arg` (a direct-map address), if there is one the
// kernel accepts; absent otherwise, without a message.
std::optional<bootfacts::BootFacts> collectFromLoader(uint64_t loader_arg);

// The facts from the Limine responses, or the first error met.
Result<bootfacts::BootFacts> collect();

} // namespace handoff
