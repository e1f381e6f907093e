/*
 * Uses the reported framebuffer address directly as the pixel pointer.
 */
#include "kernel/orik/kelt/console/console.hpp"

namespace console {

uint8_t* reach(const loader_abi::Framebuffer& fb) { return reinterpret_cast<uint8_t*>(fb.addr); }

} // namespace console
