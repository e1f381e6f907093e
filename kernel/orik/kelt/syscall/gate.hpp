// The system-call gate: the machine registers that route SYSCALL to the
// entry stub (hal/entry/syscall_entry.S) and the trap for a SYSCALL executed
// by kernel code. The kernel stack the stub switches to is a slot of the
// per-CPU block (cpuvars::setKernelStack), which the scheduler fills.
#pragma once

#include <stdint.h>

#include "hal/cpu/cpuvars.hpp"
#include "hal/cpu/frame.hpp"
#include "hal/cpu/gdt.hpp"
#include "hal/entry/gate_abi.h"

namespace gate {

// EFER.SCE enables SYSCALL/SYSRET (SDM vol. 3A, 2.2.1, and vol. 4, table 2-2).
constexpr uint64_t EFER_SCE = 1;
// STAR (SDM vol. 3A, 5.8.8): bits 47:32 give SYSCALL its CS (SS = CS + 8);
// bits 63:48 give 64-bit SYSRET its base (CS = base + 16, SS = base + 8, both
// with RPL 3). Bits 31:0 are the legacy-mode target and stay 0.
constexpr uint64_t STAR_SYSCALL_SHIFT = 32;
constexpr uint64_t STAR_SYSRET_SHIFT = 48;
constexpr uint64_t STAR_VALUE = (static_cast<uint64_t>(gdt::SYSRET_BASE) << STAR_SYSRET_SHIFT) |
                                (static_cast<uint64_t>(gdt::SYSCALL_BASE) << STAR_SYSCALL_SHIFT);
static_assert(STAR_VALUE == 0x0010000800000000ull);
static_assert(gdt::SYSRET_BASE + 16 + gdt::RPL3 == gdt::SEL_UCODE_R3);
static_assert(gdt::SYSRET_BASE + 8 + gdt::RPL3 == gdt::SEL_UDATA_R3);

// RFLAGS bits SYSCALL clears (FMASK): TF, IF, DF, NT, AC. A system call runs
// with interrupts off, no single-stepping and the direction flag clear.
constexpr uint64_t RFLAGS_TF = 1u << 8;
constexpr uint64_t RFLAGS_IF = 1u << 9;
constexpr uint64_t RFLAGS_DF = 1u << 10;
constexpr uint64_t RFLAGS_NT = 1u << 14;
constexpr uint64_t RFLAGS_AC = 1u << 18;
constexpr uint64_t FMASK_BITS = RFLAGS_TF | RFLAGS_IF | RFLAGS_DF | RFLAGS_NT | RFLAGS_AC;
static_assert(FMASK_BITS == 0x44700);

constexpr uint64_t USER_LIMIT = GATE_USER_LIMIT;
// The stub pushes a whole 21-word frame on the stack the per-CPU block's
// kernel_rsp gives it and calls the dispatcher right below it.
constexpr uint64_t FRAME_BYTES = FRAME_OFF(FRAME_SAVED_WORDS);
static_assert(FRAME_BYTES == 168);
static_assert((cpuvars::KERNEL_RSP_SKEW + FRAME_BYTES) % 16 == 0);

// EFER.SCE on; STAR, LSTAR (the entry stub) and FMASK programmed. Once, on
// the bootstrap processor, after its per-CPU block exists.
void init();
// Reads the four registers back: SCE set, LSTAR the entry stub, all 64 bits
// of FMASK as written, the high half of STAR as written (the low half is not
// compared).
bool verify();

// Address of the entry stub, as LSTAR holds it.
uint64_t entryAddress();

// Start-up: init, then verify; stops with "syscall: gate 自检失败", else prints
// "[orik] syscall: gate armed, lstAr=" and the stub's address.
void startStage();

} // namespace gate

extern "C" {
// The LSTAR target; never called by kernel code.
void syscallEntry();
// Reached from the stub when SYSCALL came from ring 0: a kernel bug. Stops
// with "syscall: SYSCALL 在 ring 0 执行（编程错误）".
[[noreturn]] void kernelSyscallTrap();
}
