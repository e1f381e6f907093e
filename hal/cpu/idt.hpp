// The interrupt descriptor table, shared by all processors, and the one
// dispatcher every vector reaches through excCommon (hal/entry).
#pragma once

#include <stdint.h>

#include "hal/cpu/frame.hpp"
#include "hal/entry/cpu_offsets.h"

namespace idt {

constexpr uint32_t VECTORS = 256;
constexpr uint32_t FIRST_IRQ = IDT_FIRST_IRQ; // 0-31 are processor exceptions
constexpr uint32_t IRQ_SLOTS = VECTORS - FIRST_IRQ;
constexpr uint16_t LIMIT = VECTORS * 16 - 1; // 0x0FFF
constexpr uint8_t VEC_DOUBLE_FAULT = 8;
constexpr uint8_t DOUBLE_FAULT_IST = 1; // runs on the per-CPU IST1 stack

// Gate descriptor (SDM 3A 6.14.1): type_attr = P | DPL << 5 | type, type 0xE
// being the 64-bit interrupt gate, which clears IF on entry. DPL 0: INT n
// from ring 3 raises #GP instead of entering the gate.
constexpr uint8_t GATE_PRESENT = 0x80;
constexpr uint8_t GATE_TYPE_INTERRUPT = 0x0E;
constexpr uint8_t GATE_INTERRUPT = GATE_PRESENT | GATE_TYPE_INTERRUPT; // 0x8E
static_assert(GATE_INTERRUPT == 0x8E);

struct IdtEntry {
    uint16_t offset_lo;
    uint16_t selector;
    uint8_t ist;
    uint8_t type_attr;
    uint16_t offset_mid;
    uint32_t offset_hi;
    uint32_t _zero;
};
static_assert(sizeof(IdtEntry) == 16);

constexpr IdtEntry gate(uint64_t handler, uint16_t selector, uint8_t ist, uint8_t type_attr) {
    return {static_cast<uint16_t>(handler),
            selector,
            ist,
            type_attr,
            static_cast<uint16_t>(handler >> 16),
            static_cast<uint32_t>(handler >> 32),
            0};
}

using Handler = void (*)(Frame*);

// Fills all 256 gates from excDispatchTable, then the IDTR image.
void build();
// LIDT from the shared IDTR image; every processor runs it.
void load();
// build then load, once, on the bootstrap processor.
void init();

void setExceptionHandler(Handler h);
// Vectors 32-255 only; a null handler unregisters.
void registerIrq(uint8_t vector, Handler h);
// Whether the processor pushes an error code for `vector`.
bool hasErr(uint8_t vector);

// The built table and its IDTR image, for inspection.
const IdtEntry* table();
const uint8_t* idtrImage();

} // namespace idt
