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
#include "lib/error.hpp"

namespace handoff {

// The boot facts' tables: as many regions and processors as the loader
// record may bring, and room for more modules than it has slots (a Limine
// boot may load more).
constexpr uint64_t MAX_MEMMAP = loader_abi::KERNEL_MAX_REGIONS;
constexpr uint64_t MAX_MODULES = 16;
constexpr uint64_t MAX_CPUS = loader_abi::MAX_CPUS;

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

// A Limine memory-map type as the kernel's kind; unknown types are reserved.
bootfacts::MemoryKind translateKind(uint64_t limine_type);

Result<std::span<const bootfacts::MemoryRegion>>
collectMemmap(const limine::MemmapResponse& response);

// No response: no modules.
Result<std::span<const bootfacts::Module>> collectModules(const limine::ModuleResponse* response);

// No response: no processors.
Result<std::span<const bootfacts::CpuInfo>> collectCpus(const limine::MpResponse* response);

Result<bootfacts::Framebuffer> fromLimineFramebuffer(const limine::Framebuffer& fb);

} // namespace handoff
