/* The data blocks of the boot manager's two stubs, handover.S (the bootstrap
   processor into the kernel) and ap_start.S (the other processors from real
   mode to their parking place), the selectors of the descriptor table both
   load, and the fields of the protocol's per-processor record the start code
   reads. Written once here; hal/entry/boot_stubs.hpp declares the records and
   static_asserts every offset against them. Plain C preprocessor definitions
   for .S files. */
#ifndef VORN_HAL_ENTRY_BOOT_STUBS_OFFSETS_H
#define VORN_HAL_ENTRY_BOOT_STUBS_OFFSETS_H

/* Selectors of the stubs' GDT (index * 8): 16-bit code and data at 0x08 and
   0x10 (unused), 32-bit code and data, 64-bit code and data. */
#define STUB_SEL_CODE32 0x18
#define STUB_SEL_DATA32 0x20
#define STUB_SEL_CODE64 0x28
#define STUB_SEL_DATA64 0x30

/* HandoverData, behind the hand-over code. */
#define HANDOVER_TEMP_ROOT 0x00
#define HANDOVER_FINAL_ROOT 0x08
#define HANDOVER_HHDM 0x10
#define HANDOVER_ENTRY 0x18
#define HANDOVER_STACK 0x20
#define HANDOVER_EFER_NXE 0x28
#define HANDOVER_GDTR 0x40 /* limit (2 bytes), direct-map base (8 bytes) */
#define HANDOVER_IDTR 0x50 /* zero */
#define HANDOVER_GDT 0x60
#define HANDOVER_DATA_SIZE 0xA0

/* ApData, behind the start code. */
#define AP_TEMP_ROOT 0x00
#define AP_FINAL_ROOT 0x08
#define AP_HHDM 0x10
#define AP_EFER_NXE 0x18
#define AP_CPU_COUNT 0x20
#define AP_CPUS 0x28
#define AP_ARRIVED 0x30 /* processors parked so far */
#define AP_FAR32 0x38   /* offset (4 bytes), selector (2 bytes) */
#define AP_FAR64 0x40
#define AP_GDTR32 0x48 /* limit (2 bytes), physical base (4 bytes) */
#define AP_GDTR64 0x50 /* limit (2 bytes), direct-map base (8 bytes) */
#define AP_IDTR 0x60   /* zero */
#define AP_GDT 0x70
#define AP_DATA_SIZE 0xB0

/* The protocol's per-processor record (limine::MpInfo). */
#define MPINFO_LAPIC_ID 0x04
#define MPINFO_STACK 0x08 /* its `reserved` word: the boot manager keeps the stack top there */
#define MPINFO_GOTO_ADDRESS 0x10

#endif
