#include "hal/cpu/reset.hpp"

#include "hal/cpu/x86.hpp"
#include "hal/cpu/x86_tables.hpp"
#include "hal/input/ps2kbd.hpp"

namespace reset {

void machine() {
    x86::cli();
    x86::out8(ps2kbd::PORT_STATUS, ps2kbd::CMD_PULSE_RESET);
    x86::out8(PORT_RESET_CONTROL, RESET_CONTROL_HARD);
    x86::out8(PORT_RESET_CONTROL, RESET_CONTROL_HARD | RESET_CONTROL_START);
    // An IDT of limit 0: the interrupt faults, the fault cannot be delivered
    // either, and the double fault that follows shuts the processor down.
    const uint8_t empty_idt[10] = {};
    x86::lidt(empty_idt);
    x86::int0x30();
    x86::haltForever();
}

} // namespace reset
