// The saved register frame shared by interrupts, exceptions, system calls and
// task switches. excCommon pushes the 16 software words below the words the
// processor pushed, so the whole frame reads as one array of slots; the
// assembly takes every slot number from here (hal/entry/frame_offsets.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "hal/entry/frame_offsets.h"

namespace frame {

// Software part, in slot order.
constexpr uint32_t SLOT_RAX = FRAME_SLOT_RAX;
constexpr uint32_t SLOT_RBX = FRAME_SLOT_RBX;
constexpr uint32_t SLOT_RCX = FRAME_SLOT_RCX;
constexpr uint32_t SLOT_RDX = FRAME_SLOT_RDX;
constexpr uint32_t SLOT_RSI = FRAME_SLOT_RSI;
constexpr uint32_t SLOT_RDI = FRAME_SLOT_RDI;
constexpr uint32_t SLOT_RBP = FRAME_SLOT_RBP;
constexpr uint32_t SLOT_R8 = FRAME_SLOT_R8;
constexpr uint32_t SLOT_R9 = FRAME_SLOT_R9;
constexpr uint32_t SLOT_R10 = FRAME_SLOT_R10;
constexpr uint32_t SLOT_R11 = FRAME_SLOT_R11;
constexpr uint32_t SLOT_R12 = FRAME_SLOT_R12;
constexpr uint32_t SLOT_R13 = FRAME_SLOT_R13;
constexpr uint32_t SLOT_R14 = FRAME_SLOT_R14;
constexpr uint32_t SLOT_R15 = FRAME_SLOT_R15;
constexpr uint32_t SLOT_VECTOR = FRAME_SLOT_VECTOR;
// First slot the processor pushed: the error code when the vector has one,
// else RIP.
constexpr uint32_t SLOT_HW = FRAME_SLOT_HW;
// Words of a frame without error code: 16 software + RIP, CS, RFLAGS, RSP, SS.
constexpr uint32_t SAVED_WORDS = FRAME_SAVED_WORDS;

// Vectors for which the processor pushes an error code.
constexpr bool vectorHasErrorCode(uint64_t v) {
    return v == 8 || v == 10 || v == 11 || v == 12 || v == 13 || v == 14 || v == 17 || v == 21;
}

} // namespace frame

struct Frame {
    uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t vector;
    // The processor's words follow in memory: [error code,] RIP, CS, RFLAGS, RSP, SS.

    uint64_t* slots() { return reinterpret_cast<uint64_t*>(this); }
    const uint64_t* slots() const { return reinterpret_cast<const uint64_t*>(this); }

    uint64_t slot(uint32_t n) const { return slots()[n]; }
    void setSlot(uint32_t n, uint64_t v) { slots()[n] = v; }

    uint32_t e() const { return frame::vectorHasErrorCode(vector & 0xFF) ? 1 : 0; }
    uint64_t errCode() const { return e() ? slot(frame::SLOT_HW) : 0; }
    uint64_t rip() const { return slot(frame::SLOT_HW + e()); }
    void setRip(uint64_t v) { setSlot(frame::SLOT_HW + e(), v); }
    uint64_t cs() const { return slot(frame::SLOT_HW + 1 + e()); }
    uint64_t rflags() const { return slot(frame::SLOT_HW + 2 + e()); }
    uint64_t rsp() const { return slot(frame::SLOT_HW + 3 + e()); }
    uint64_t ss() const { return slot(frame::SLOT_HW + 4 + e()); }
};

static_assert(sizeof(Frame) == 16 * 8);
// excCommon pushes r15 first and rax last, and cpuResumeAndIret pops in the
// reverse order: every register must sit at its slot.
#define FRAME_CHECK_SLOT(field, slot) static_assert(offsetof(Frame, field) == FRAME_OFF(slot))
FRAME_CHECK_SLOT(rax, FRAME_SLOT_RAX);
FRAME_CHECK_SLOT(rbx, FRAME_SLOT_RBX);
FRAME_CHECK_SLOT(rcx, FRAME_SLOT_RCX);
FRAME_CHECK_SLOT(rdx, FRAME_SLOT_RDX);
FRAME_CHECK_SLOT(rsi, FRAME_SLOT_RSI);
FRAME_CHECK_SLOT(rdi, FRAME_SLOT_RDI);
FRAME_CHECK_SLOT(rbp, FRAME_SLOT_RBP);
FRAME_CHECK_SLOT(r8, FRAME_SLOT_R8);
FRAME_CHECK_SLOT(r9, FRAME_SLOT_R9);
FRAME_CHECK_SLOT(r10, FRAME_SLOT_R10);
FRAME_CHECK_SLOT(r11, FRAME_SLOT_R11);
FRAME_CHECK_SLOT(r12, FRAME_SLOT_R12);
FRAME_CHECK_SLOT(r13, FRAME_SLOT_R13);
FRAME_CHECK_SLOT(r14, FRAME_SLOT_R14);
FRAME_CHECK_SLOT(r15, FRAME_SLOT_R15);
FRAME_CHECK_SLOT(vector, FRAME_SLOT_VECTOR);
#undef FRAME_CHECK_SLOT
static_assert(sizeof(Frame) == FRAME_OFF(FRAME_SLOT_HW));
