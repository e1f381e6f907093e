#include "hal/time/pit.hpp"

#include "hal/cpu/x86.hpp"
#include "lib/check.hpp"

namespace pit {

using x86::in8;
using x86::out8;

void sleepMs(uint32_t ms) {
    KCHECK(ms >= 1 && ms <= MAX_SLEEP_MS);
    // Division first: 1193 counts per millisecond, as the calibration assumes.
    const uint32_t count = (PIT_FREQ / 1000) * ms;
    out8(PORT_CMD, CMD_CH2_MODE0);
    out8(PORT_CH2, static_cast<uint8_t>(count & 0xFF));
    out8(PORT_CH2, static_cast<uint8_t>(count >> 8));
    // Raising the gate starts the count; the speaker stays silent.
    const uint8_t gate = in8(PORT_SPEAKER);
    const uint8_t idle = gate & static_cast<uint8_t>(~(SPEAKER_GATE | SPEAKER_ON));
    out8(PORT_SPEAKER, idle | SPEAKER_GATE);
    while ((in8(PORT_SPEAKER) & SPEAKER_OUT2) == 0) {
    }
    out8(PORT_SPEAKER, idle);
}

} // namespace pit
