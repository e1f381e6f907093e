#include "hal/cpu/idt.hpp"

#include "hal/cpu/cpuvars.hpp"
#include "hal/cpu/gdt.hpp"
#include "hal/cpu/x86.hpp"
#include "hal/cpu/x86_tables.hpp"
#include "hal/entry/entry.hpp"
#include "lib/check.hpp"

namespace {

struct ErrTable {
    uint8_t v[entry::VECTORS];
};
constexpr ErrTable makeErrTable() {
    ErrTable t{};
    for (uint32_t i = 0; i < entry::VECTORS; ++i)
        t.v[i] = frame::vectorHasErrorCode(i) ? 1 : 0;
    return t;
}
constexpr ErrTable ERR_TABLE = makeErrTable();

} // namespace

// The assembly reads this table; it is derived from the one list of
// error-code vectors in frame.hpp so the two can never disagree.
extern "C" const uint8_t cpuHasErrTable[entry::VECTORS] = {
#define E(i) ERR_TABLE.v[i]
#define E8(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7)
#define E64(i)                                                                                     \
    E8(i), E8(i + 8), E8(i + 16), E8(i + 24), E8(i + 32), E8(i + 40), E8(i + 48), E8(i + 56)
    E64(0), E64(64), E64(128), E64(192)
#undef E64
#undef E8
#undef E
};

namespace idt {

namespace {

alignas(16) IdtEntry idt_table[VECTORS];
uint8_t idtr[cpuvars::TABLE_IMAGE_SIZE];
Handler irq_handlers[IRQ_SLOTS];
Handler exception_handler;

} // namespace

void build() {
    for (uint32_t v = 0; v < VECTORS; ++v)
        idt_table[v] = gate(excDispatchTable[v], gdt::SEL_KCODE,
                            v == VEC_DOUBLE_FAULT ? DOUBLE_FAULT_IST : 0, GATE_INTERRUPT);
    gdt::fillTableBytes(idtr, LIMIT, reinterpret_cast<uint64_t>(&idt_table[0]));
}

void load() { x86::lidt(idtr); }

void init() {
    build();
    load();
}

void setExceptionHandler(Handler h) { exception_handler = h; }

void registerIrq(uint8_t vector, Handler h) {
    // Below 32 the slot index would wrap to a write before the table.
    KCHECK(vector >= FIRST_IRQ);
    irq_handlers[vector - FIRST_IRQ] = h;
}

bool hasErr(uint8_t vector) { return cpuHasErrTable[vector] != 0; }

const IdtEntry* table() { return idt_table; }
const uint8_t* idtrImage() { return idtr; }

} // namespace idt

namespace idt {
namespace {

// cpuExcHandler for every vector but an interrupt's: the exceptions, and the
// check on a vector beyond the table. Apart, so that an interrupt's way is
// two jumps with no stack frame of its own.
[[gnu::noinline]] void dispatchException(Frame* f, uint64_t v) {
    // The stubs push 0-255; a frame built elsewhere with a larger value would
    // index past the handler table.
    KCHECK(v < VECTORS);
    if (exception_handler) {
        exception_handler(f);
        return;
    }
    // An exception before the exception module is in place: stop silently.
    x86::haltForever();
}

} // namespace
} // namespace idt

extern "C" void cpuExcHandler(Frame* f) {
    const uint64_t v = f->vector;
    // One comparison for FIRST_IRQ <= v < VECTORS.
    if (v - idt::FIRST_IRQ < idt::IRQ_SLOTS) {
        // Unregistered: return without an end-of-interrupt (the APIC's
        // spurious vector must not be acknowledged).
        if (idt::Handler h = idt::irq_handlers[v - idt::FIRST_IRQ])
            h(f);
        return;
    }
    idt::dispatchException(f, v);
}
