/*
 * Wraps the single-byte OUT and IN instructions, volatile so that no port access is optimised
 * away.
 */
#include "hal/console/uart16550.hpp"

namespace uart16550 {

void out8(uint16_t port, uint8_t value) { asm volatile("outb %0, %1" ::"a"(value), "Nd"(port)); }

uint8_t in8(uint16_t port) {
    uint8_t v;
    asm volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
    return v;
}

} // namespace uart16550
