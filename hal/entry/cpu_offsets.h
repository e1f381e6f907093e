/* Offsets into the per-CPU block and the GDT selectors the assembly in
   hal/entry relies on. Written once here; hal/cpu/cpuvars.hpp and
   hal/cpu/gdt.hpp take their constants from these and static_assert them
   against the records. Plain C preprocessor definitions for .S files. */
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

#endif
