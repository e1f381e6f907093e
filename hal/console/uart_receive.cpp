/*
 * Polls COM1 once for a received byte, testing for LSR_ABSENT because that value also has LSR_DR
 * set.
 */
#include "hal/console/uart_receive.hpp"

#include "hal/cpu/x86.hpp"

namespace uart16550 {

std::optional<uint8_t> receive() {
    const uint8_t status = x86::in8(COM1 + REG_LSR);
    if (status == LSR_ABSENT || !(status & LSR_DR))
        return std::nullopt;
    return x86::in8(COM1 + REG_DATA);
}

} // namespace uart16550
