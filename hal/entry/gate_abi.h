/* The system-call gate's numbers that the entry stub (hal/entry/syscall_entry.S)
   relies on. Written once here; gate.hpp takes its constants from these and
   checks them against the frame and the user-pointer limit. Plain C
   preprocessor definitions for .S files. */
#ifndef VORN_HAL_ENTRY_GATE_ABI_H
#define VORN_HAL_ENTRY_GATE_ABI_H

/* Bytes between a task's kernel stack top and the stack pointer the stub
   starts from: with the 168-byte frame on top, the dispatcher is called with
   a 16-byte aligned stack (8 + 168 = 176). */
#define GATE_STACK_ALIGN_SKEW 8

/* First address above the user half. SYSRET to a return address at or above
   it would fault in ring 0 on the user's stack, so such frames leave through
   IRETQ. */
#define GATE_USER_LIMIT 0x0000800000000000

#endif
