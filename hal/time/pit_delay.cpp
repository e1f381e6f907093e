#include "hal/time/pit.hpp"

#include "hal/cpu/x86.hpp"

namespace pit {

// Every chunk's count fits the 16-bit reload register.
static_assert(DELAY_CHUNK_US * PIT_FREQ / 1000000 <= 0xFFFF);

void delayUs(uint64_t us) {
    while (us > 0) {
        const uint64_t chunk = us < DELAY_CHUNK_US ? us : DELAY_CHUNK_US;
        uint64_t count = chunk * PIT_FREQ / 1000000;
        if (count == 0)
            count = 1;
        // Speaker off and the gate low, so raising it starts the new count.
        const uint8_t idle =
            x86::in8(PORT_SPEAKER) & static_cast<uint8_t>(~(SPEAKER_GATE | SPEAKER_ON));
        x86::out8(PORT_SPEAKER, idle);
        x86::out8(PORT_CMD, CMD_CH2_MODE0);
        x86::out8(PORT_CH2, static_cast<uint8_t>(count));
        x86::out8(PORT_CH2, static_cast<uint8_t>(count >> 8));
        x86::out8(PORT_SPEAKER, idle | SPEAKER_GATE);
        for (uint64_t i = 0; i < DELAY_POLL_LIMIT && (x86::in8(PORT_SPEAKER) & SPEAKER_OUT2) == 0;
             ++i) {
        }
        us -= chunk;
    }
}

} // namespace pit
