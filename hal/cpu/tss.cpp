#include "hal/cpu/tss.hpp"

// The I/O map base is the upper half of the last word.
void Tss::setIoBitmapOffset(uint16_t v) {
    uint32_t& w = raw[tss::OFF_IOMAP_BASE / 4];
    w = (w & 0x0000FFFFu) | static_cast<uint32_t>(v) << 16;
}

uint16_t Tss::ioBitmapOffset() const {
    return static_cast<uint16_t>(raw[tss::OFF_IOMAP_BASE / 4] >> 16);
}

static_assert(tss::OFF_IOMAP_BASE % 4 == 2);
