#include "boot/handoff/handoff.hpp"

namespace handoff {

std::optional<bootfacts::BootFacts> collectFromLoader(uint64_t) { return std::nullopt; }

Result<bootfacts::BootFacts> collect() { return Error::BaseRevisionUnsupported; }

} // namespace handoff
