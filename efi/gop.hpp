// The screen the firmware's graphics output protocol offers, as the plain
// framebuffer record of the handoff layout. Each boot program hands it on in
// its own form: initvorn as it is, vornboot converted to the protocol's.
#pragma once

#include <optional>
#include <stdint.h>

#include "boot/handoff/loader_abi.hpp"

namespace gop {

// Handles LocateHandle may return for the graphics output protocol.
constexpr uint64_t MAX_HANDLES = 64;

// The current mode of the first graphics output handle, taken unchanged:
// every mode is described as 32-bit pixels, red in bits 16-23, green 8-15,
// blue 0-7, and the address is physical. None when there is no handle, its
// protocol, or a mode with a width and a height; nothing is printed then but
// the protocol lookup's own line. A pitch beyond 32 bits stops the program.
std::optional<loader_abi::Framebuffer> findFramebuffer();

} // namespace gop
