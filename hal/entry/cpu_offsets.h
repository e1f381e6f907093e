/* Offsets into the per-CPU block, the GDT selectors, the first interrupt
   vector and the GS base register the assembly in hal/entry relies on.
   Written once here; hal/cpu/cpuvars.hpp, gdt.hpp, idt.hpp and msr.hpp take
   their constants from these and static_assert them against the records.
   Plain C preprocessor definitions for .S files. */
#ifndef VORN_HAL_ENTRY_CPU_OFFSETS_H
#define VORN_HAL_ENTRY_CPU_OFFSETS_H

/* CpuVars fields, reached through GS in kernel mode. */
#define CPUVARS_OFF_USER_RSP 16384
#define CPUVARS_OFF_KERNEL_RSP 16392
#define CPUVARS_OFF_CPU_ID 16400
#define CPUVARS_OFF_GDT 16416
#define CPUVARS_OFF_GDTR 16472
#define CPUVARS_OFF_TSS 16496
#define CPUVARS_OFF_IST1 16608

/* GDT selectors (index * 8, table indicator 0, RPL 0). */
#define GDT_SEL_NULL 0x00
#define GDT_SEL_KCODE 0x08
#define GDT_SEL_KDATA 0x10
#define GDT_SEL_UDATA 0x18
#define GDT_SEL_UCODE 0x20
#define GDT_SEL_TSS 0x28
/* Requested-privilege-level bits of a selector (the CPL of a saved CS). */
#define GDT_SEL_RPL_MASK 3

/* Vectors below this are processor exceptions, the rest interrupts. */
#define IDT_FIRST_IRQ 32

/* The GS base register. In kernel mode it holds this processor's CpuVars, a
   kernel-half address (bit 63 set); ring 3 runs with 0 and cannot change it
   (no descriptor has a base, and the FS/GS base instructions are off). */
#define MSR_GS_BASE_INDEX 0xC0000101

#endif
