// Builds the kernel's boot facts from the loader's record or from the Limine
// boot manager's responses. Neither collector allocates: both fill three
// static arrays owned here, refilled on every collection.
#pragma once

#include <optional>
#include <span>
#include <stdint.h>

#include "boot/handoff/bootfacts.hpp"
#include "boot/handoff/loader_abi.hpp"
#include "boot/limine/limine.hpp"
#include "kernel/orik/kelt/error.hpp"

namespace handoff {

constexpr uint64_t MAX_MEMMAP = 256;
constexpr uint64_t MAX_MODULES = 16;
constexpr uint64_t MAX_CPUS = 64;

// The facts of the record at `loader_arg` (a direct-map address), if there is
// one the kernel accepts; absent, without a message, when there is none (the
// boot manager's answers are tried then). A record that passes every check
// but lists more than MAX_MEMMAP regions gives MemmapOverflow: it is the
// loader's, and the boot manager has nothing to offer in its place.
Result<std::optional<bootfacts::BootFacts>> collectFromLoader(uint64_t loader_arg);

// The facts from the Limine responses, or the first error met. Responses the
// kernel cannot represent (absent entry pointers, a region that wraps past
// 2^64, framebuffer dimensions above 32 bits) give MalformedBootData.
Result<bootfacts::BootFacts> collect();

// --- Steps of the two collectors -----------------------------------------------

// A record kind (already checked to be 0-8) as the kernel's kind.
bootfacts::MemoryKind translateLoaderKind(loader_abi::MemoryKind kind);

// A Limine memory-map type as the kernel's kind; unknown types are reserved.
bootfacts::MemoryKind translateKind(uint64_t limine_type);

// The NUL-terminated text at `s`; the empty text for an absent pointer.
Text span(const char* s);

Result<std::span<const bootfacts::MemoryRegion>>
collectMemmap(const limine::MemmapResponse& response);

// No response: no modules.
Result<std::span<const bootfacts::Module>> collectModules(const limine::ModuleResponse* response);

// No response: no processors.
Result<std::span<const bootfacts::CpuInfo>> collectCpus(const limine::MpResponse* response);

Result<bootfacts::Framebuffer> fromLimineFramebuffer(const limine::Framebuffer& fb);

} // namespace handoff
