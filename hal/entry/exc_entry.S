// Interrupt and exception entry: 256 stubs, the common save/dispatch/restore
// path, the segment loader and the frame resume used by task switches. Every
// frame slot, per-CPU offset and selector comes from the two headers below.
#include "hal/entry/cpu_offsets.h"
#include "hal/entry/frame_offsets.h"
#include "hal/entry/frame_regs.inc"

#define STUB_SIZE 16
#define VECTORS 256

// Frame slots relative to the processor's words, e = 0 or 1 in a register.
#define OFF_CS_E0 FRAME_OFF(FRAME_SLOT_HW + 1)
#define OFF_RIP_E0 FRAME_OFF(FRAME_SLOT_HW)

    .text

// One page of stubs, stub v at excStubs + 16 * v. Each pushes its vector as a
// 64-bit word (pushq imm32 sign-extends, and 0..255 stay positive) and jumps
// to excCommon (the processor's exceptions, below IDT_FIRST_IRQ) or
// intrCommon (interrupts). No stub pushes a dummy error code: excCommon looks
// the vector up in cpuHasErrTable instead; an interrupt never has one.
    .balign 4096
    .global excStubs
    .type excStubs, @function
excStubs:
    .set vec, 0
    .rept VECTORS
    .balign STUB_SIZE, 0xcc
    pushq $vec
    .if vec < IDT_FIRST_IRQ
    jmp excCommon
    .else
    jmp intrCommon
    .endif
    .set vec, vec + 1
    .endr
    .balign STUB_SIZE, 0xcc
    // Fails to assemble if a stub outgrew its 16 bytes.
    .org excStubs + STUB_SIZE * VECTORS, 0xcc
    .size excStubs, . - excStubs

// cpuExcHandler(the frame at %rsp) on a 16-byte aligned stack. The processor
// pushed 5 or 6 words, the stub and excCommon 16: without an error code the
// frame is 8 mod 16. %rbx is callee-saved and its value is already in the
// frame.
.macro CALL_HANDLER
    mov %rsp, %rdi
    mov %rsp, %rbx
    and $-16, %rsp
    call cpuExcHandler
    mov %rbx, %rsp
.endm

// Entered by jump from a stub with the stack holding, from the top: vector,
// [error code], RIP, CS, RFLAGS, RSP, SS.
// Interrupts: no error code (e = 0), and never taken in ring 0 with the
// user's GS base (see .Lfrom_ring0), so only the ring decides the swap.
// Nothing writes the vector slot of an interrupt's frame, so e is still 0 on
// the way back: the saved RIP lies right above the vector slot. The processor
// starts an interrupt's frame 16-byte aligned and the 21 words here leave
// the stack 8 below a 16-byte boundary.
    .balign 16
    .global intrCommon
    .type intrCommon, @function
intrCommon:
    PUSH_GPRS                   // %rsp now points at a Frame, slot 0 = rax
    cld                         // the C ABI expects DF clear; ring 3 may have set it
    testb $GDT_SEL_RPL_MASK, OFF_CS_E0(%rsp)
    jz 1f
    swapgs                      // from ring 3: GS onto this processor's block
1:
    mov %rsp, %rdi
    sub $FRAME_WORD, %rsp
    call cpuExcHandler
    add $FRAME_WORD, %rsp

    POP_GPRS
    add $FRAME_WORD, %rsp       // onto the saved RIP: the vector dropped
    testb $GDT_SEL_RPL_MASK, 8(%rsp)
    jz 2f
    swapgs                      // back to ring 3: GS base 0 again
2:
    iretq
    .size intrCommon, . - intrCommon

    .balign 16
    .global excCommon
    .type excCommon, @function
excCommon:
    PUSH_GPRS                   // %rsp now points at a Frame, slot 0 = rax
    cld                         // the C ABI expects DF clear; ring 3 may have set it

    movzbl FRAME_OFF(FRAME_SLOT_VECTOR)(%rsp), %eax
    lea cpuHasErrTable(%rip), %rcx
    movzbl (%rcx,%rax), %ecx    // e; %eax keeps the vector
    testb $GDT_SEL_RPL_MASK, OFF_CS_E0(%rsp,%rcx,8)
    jz .Lfrom_ring0
    swapgs                      // from ring 3: GS onto this processor's block
.Ldispatch:
    CALL_HANDLER

.Lreturn:
    // The handler may have changed the vector slot: recompute e, and park the
    // address of the saved RIP in the vector slot, which the restore drops.
    movzbl FRAME_OFF(FRAME_SLOT_VECTOR)(%rsp), %eax
    lea cpuHasErrTable(%rip), %rcx
    movzbl (%rcx,%rax), %eax
    lea OFF_RIP_E0(%rsp,%rax,8), %rax
    mov %rax, FRAME_OFF(FRAME_SLOT_VECTOR)(%rsp)

    POP_GPRS
    mov (%rsp), %rsp            // onto the saved RIP: vector and error code dropped
    testb $GDT_SEL_RPL_MASK, 8(%rsp)
    jz 2f
    swapgs                      // back to ring 3: GS base 0 again
2:
    iretq

    // Taken in ring 0, usually with this processor's GS base. Not always:
    // every way back to ring 3 swaps GS before its return instruction, and
    // that instruction can fault in ring 0 (an IRETQ that refuses its frame,
    // e.g. a return address outside the user half on processors that check
    // it there). Interrupts cannot arrive in that window (IF is clear from
    // the SWAPGS to the return), so only exceptions come here.
.Lfrom_ring0:
    mov $MSR_GS_BASE_INDEX, %ecx
    rdmsr
    test %edx, %edx
    js .Ldispatch               // bit 63: a kernel-half base, this processor's block
    swapgs                      // the user's GS base: onto this processor's block
    CALL_HANDLER
    swapgs                      // the interrupted code runs with the user's again
    jmp .Lreturn
    .size excCommon, . - excCommon

// cpuResumeAndIret(frame: %rdi): a 21-word frame without error code.
    .balign 16
    .global cpuResumeAndIret
    .type cpuResumeAndIret, @function
cpuResumeAndIret:
    mov %rdi, %rsp
    POP_GPRS
    add $FRAME_WORD, %rsp       // the vector slot
    // Same test as excCommon's exit: a ring-3 CS (0x23) needs the user GS base.
    testb $GDT_SEL_RPL_MASK, 8(%rsp)
    jz 1f
    swapgs
1:
    iretq
    .size cpuResumeAndIret, . - cpuResumeAndIret

// cpuLoadSegments(gdtr: %rdi, tss_selector: %si)
    .balign 16
    .global cpuLoadSegments
    .type cpuLoadSegments, @function
cpuLoadSegments:
    lgdt (%rdi)
    // CS can only change through a far transfer: return to the next
    // instruction with the kernel code selector.
    pushq $GDT_SEL_KCODE
    lea 1f(%rip), %rax
    push %rax
    lretq
1:
    mov $GDT_SEL_KDATA, %eax
    mov %eax, %ds
    mov %eax, %es
    mov %eax, %ss
    // FS and GS get the null selector. Any descriptor loaded here would have
    // its accessed bit set by the processor, changing a GDT word the start-up
    // report prints (0x20 would turn user code 0x00AFFA.. into 0x00AFFB..),
    // and IRETQ to ring 3 leaves a null FS/GS alone. The load may clear the
    // GS base; the caller writes GS_BASE after this returns.
    xor %eax, %eax
    mov %eax, %fs
    mov %eax, %gs
    ltr %si
    ret
    .size cpuLoadSegments, . - cpuLoadSegments

// Entry v: the address of stub v. The IDT is built from this table.
    .data
    .balign 8
    .global excDispatchTable
    .type excDispatchTable, @object
excDispatchTable:
    .set vec, 0
    .rept VECTORS
    .quad excStubs + STUB_SIZE * vec
    .set vec, vec + 1
    .endr
    .size excDispatchTable, . - excDispatchTable

    .section .note.GNU-stack, "", @progbits
