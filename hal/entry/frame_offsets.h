/* Slot numbers of the saved register frame, for the assembly in hal/entry.
   This is the only place the numbers are written; hal/cpu/frame.hpp takes its
   constants from here and checks them against the Frame record. Plain C
   preprocessor definitions, so .S files can include it. */
#ifndef VORN_HAL_ENTRY_FRAME_OFFSETS_H
#define VORN_HAL_ENTRY_FRAME_OFFSETS_H

#define FRAME_SLOT_RAX 0
#define FRAME_SLOT_RBX 1
#define FRAME_SLOT_RCX 2
#define FRAME_SLOT_RDX 3
#define FRAME_SLOT_RSI 4
#define FRAME_SLOT_RDI 5
#define FRAME_SLOT_RBP 6
#define FRAME_SLOT_R8 7
#define FRAME_SLOT_R9 8
#define FRAME_SLOT_R10 9
#define FRAME_SLOT_R11 10
#define FRAME_SLOT_R12 11
#define FRAME_SLOT_R13 12
#define FRAME_SLOT_R14 13
#define FRAME_SLOT_R15 14
#define FRAME_SLOT_VECTOR 15
/* First word the processor pushed: the error code when the vector has one,
   else RIP. RIP, CS, RFLAGS, RSP and SS follow at HW + e .. HW + 4 + e. */
#define FRAME_SLOT_HW 16
/* Saved-frame shape for task switches: 16 software words + 5 processor words. */
#define FRAME_SAVED_WORDS 21

#define FRAME_WORD 8
#define FRAME_OFF(slot) ((slot)*FRAME_WORD)

#endif
