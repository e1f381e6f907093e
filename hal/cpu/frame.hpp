// The saved register frame shared by interrupts, exceptions, system calls and
// task switches. excCommon pushes the 16 software words below the words the
// processor pushed, so the whole frame reads as one array of slots; the
// assembly takes every slot number from here (hal/entry/frame_offsets.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace frame {

// Software part, in slot order.
constexpr uint32_t SLOT_RAX = 0;
constexpr uint32_t SLOT_RBX = 1;
constexpr uint32_t SLOT_RCX = 2;
constexpr uint32_t SLOT_RDX = 3;
constexpr uint32_t SLOT_RSI = 4;
constexpr uint32_t SLOT_RDI = 5;
constexpr uint32_t SLOT_RBP = 6;
constexpr uint32_t SLOT_R8 = 7;
constexpr uint32_t SLOT_R9 = 8;
constexpr uint32_t SLOT_R10 = 9;
constexpr uint32_t SLOT_R11 = 10;
constexpr uint32_t SLOT_R12 = 11;
constexpr uint32_t SLOT_R13 = 12;
constexpr uint32_t SLOT_R14 = 13;
constexpr uint32_t SLOT_R15 = 14;
constexpr uint32_t SLOT_VECTOR = 15;
// First slot the processor pushed: the error code when the vector has one,
// else RIP.
constexpr uint32_t SLOT_HW = 16;
// Words of a frame without error code: 16 software + RIP, CS, RFLAGS, RSP, SS.
constexpr uint32_t SAVED_WORDS = 21;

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
static_assert(offsetof(Frame, rax) == frame::SLOT_RAX * 8);
static_assert(offsetof(Frame, rdi) == frame::SLOT_RDI * 8);
static_assert(offsetof(Frame, r15) == frame::SLOT_R15 * 8);
static_assert(offsetof(Frame, vector) == frame::SLOT_VECTOR * 8);
