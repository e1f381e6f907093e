// The SYSCALL entry (LSTAR target). It builds, on the running task's kernel
// stack, the same 21-word frame an interrupt from ring 3 leaves, so the
// scheduler can resume a task that left through here like any other, and
// returns through SYSRETQ when the frame allows it, else IRETQ. Frame slots,
// per-CPU offsets, selectors and the gate's numbers come from the headers
// below.
#include "hal/entry/cpu_offsets.h"
#include "hal/entry/frame_offsets.h"
#include "hal/entry/frame_regs.inc"
#include "hal/entry/gate_abi.h"

#define SEL_UCODE_R3 (GDT_SEL_UCODE | GDT_SEL_RPL_MASK)
#define SEL_UDATA_R3 (GDT_SEL_UDATA | GDT_SEL_RPL_MASK)
// Return-record words, from the start of the frame.
#define OFF_RET_CS FRAME_OFF(FRAME_SLOT_HW + 1)
#define OFF_RCX FRAME_OFF(FRAME_SLOT_RCX)
// The user stack pointer, from the saved RIP once the registers and the
// vector slot are off the stack.
#define RET_RSP_FROM_RIP FRAME_OFF(3)

    .text
    .balign 16
    .global syscallEntry
    .type syscallEntry, @function
syscallEntry:
    // SYSCALL left the return address in RCX and RFLAGS in R11; FMASK has
    // cleared IF, TF, DF, NT and AC. User code never runs in the upper half,
    // so a return address with bit 63 set means kernel code executed
    // SYSCALL: stop before GS or any per-CPU slot is touched.
    test %rcx, %rcx
    js .Lfrom_ring0

    swapgs                                  // GS onto this processor's CpuVars
    // The user stack pointer is only stored, never dereferenced.
    mov %rsp, %gs:CPUVARS_OFF_USER_RSP
    mov %gs:CPUVARS_OFF_KERNEL_RSP, %rsp    // task's kernel stack top - skew

    // The return record an interrupt from ring 3 would have pushed.
    pushq $SEL_UDATA_R3                     // SS
    pushq %gs:CPUVARS_OFF_USER_RSP          // RSP
    push %r11                               // RFLAGS
    pushq $SEL_UCODE_R3                     // CS
    push %rcx                               // RIP
    pushq $0                                // vector
    PUSH_GPRS                               // %rsp now points at the Frame
    // No CLD: FMASK clears DF on every SYSCALL (gate::verify checks it at
    // start-up), so the C ABI's DF = 0 holds already.

    // skew + frame = 176 bytes below a 16-byte aligned top: the call below
    // is made with the aligned stack the ABI expects.
    mov %rsp, %rdi
    call syscallDispatch

    // Choose the way back from the frame while %rax is still free.
    cmpq $SEL_UCODE_R3, OFF_RET_CS(%rsp)
    jne .Lret_kernel
    // SYSRETQ loads RIP from RCX without the privilege change protecting a
    // fault: a non-canonical RCX would raise #GP in ring 0 on the user's
    // stack. Anything at or above the user limit leaves through IRETQ.
    movabs $GATE_USER_LIMIT, %rax
    cmp %rax, OFF_RCX(%rsp)
    jae .Lret_iret_user

    POP_GPRS
    add $FRAME_WORD, %rsp                   // the vector slot
    mov RET_RSP_FROM_RIP(%rsp), %rsp        // the user stack, untouched from here
    swapgs
    sysretq                                 // RIP <- RCX, RFLAGS <- R11, CS 0x23, SS 0x1B

    // IRETQ takes such a return address and the program faults in ring 3
    // fetching there, or (on processors that check it first) refuses it with
    // #GP in ring 0 right here, after the SWAPGS: excCommon sees the user's
    // GS base and swaps before the fault is dumped.
.Lret_iret_user:
    POP_GPRS
    add $FRAME_WORD, %rsp
    swapgs
    iretq

    // The frame was rewritten to return to kernel code: GS stays the
    // kernel's.
.Lret_kernel:
    POP_GPRS
    add $FRAME_WORD, %rsp
    iretq

.Lfrom_ring0:
    and $-16, %rsp
    call kernelSyscallTrap
1:
    cli
    hlt
    jmp 1b
    .size syscallEntry, . - syscallEntry

    .section .note.GNU-stack, "", @progbits
