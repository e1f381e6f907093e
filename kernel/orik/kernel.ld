/* keltkrnl.elf: linked at the top 2 GiB, one loadable segment per permission.
   _start is the first instruction of the image.

   The kernel is linked with --gc-sections, every function and object in a
   section of its own: what nothing reaches from the entry is dropped. KEEP
   holds what is found without a reference: the entry, the Limine requests
   (the boot manager scans for them), the constructors, the linker sets and
   the BSD bridge (kern_env), whose symbols are there for FreeBSD units linked
   into the kernel whether or not the kernel's own code calls them. */
ENTRY(_start)

KERNEL_VA = 0xffffffff80000000;

PHDRS {
    text   PT_LOAD FLAGS(5);  /* R X */
    rodata PT_LOAD FLAGS(4);  /* R   */
    data   PT_LOAD FLAGS(6);  /* R W */
    bss    PT_LOAD FLAGS(6);  /* R W, zero-initialised, no file bytes */
}

SECTIONS {
    . = KERNEL_VA;
    __kernel_start = .;

    .text : {
        KEEP(*(.text.boot))
        KEEP(*/bsd/compat/kern_env.cpp.o(.text .text.*))
        *(.text .text.*)
    } :text

    . = ALIGN(4096);
    .rodata : {
        KEEP(*/bsd/compat/kern_env.cpp.o(.rodata .rodata.*))
        *(.rodata .rodata.*)
    } :rodata
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    } :rodata

    . = ALIGN(4096);
    .data : {
        /* The boot manager scans for requests between the two markers; the
           section names sort them into image order. */
        KEEP(*(SORT_BY_NAME(.limine_requests.*)))
        KEEP(*/bsd/compat/kern_env.cpp.o(.data .data.*))
        *(.data .data.*)

        /* FreeBSD's linker sets, each bracketed by __start_set_NAME and
           __stop_set_NAME: an array of pointers to records, one per entry,
           which FreeBSD's set macros place in the section set_NAME (the
           records lie in their units' own data). Defined here so that the
           brackets exist even when no unit contributes to a set: both
           symbols then share one address. */
        . = ALIGN(8);
        __start_set_sysinit_set = .;
        KEEP(*(set_sysinit_set))
        __stop_set_sysinit_set = .;
        . = ALIGN(8);
        __start_set_sysuninit_set = .;
        KEEP(*(set_sysuninit_set))
        __stop_set_sysuninit_set = .;
        . = ALIGN(8);
        __start_set_modmetadata_set = .;
        KEEP(*(set_modmetadata_set))
        __stop_set_modmetadata_set = .;
        . = ALIGN(8);
        __start_set_sysctl_set = .;
        KEEP(*(set_sysctl_set))
        __stop_set_sysctl_set = .;
        /* Per-processor data. */
        . = ALIGN(8);
        __start_set_pcpu = .;
        KEEP(*(.pcpu))
        __stop_set_pcpu = .;
    } :data

    . = ALIGN(4096);
    .bss (NOLOAD) : {
        /* The boot stack opens the zero-initialised data. */
        __boot_stack_bottom = .;
        . += 65536;
        __boot_stack_top = .;
        KEEP(*/bsd/compat/kern_env.cpp.o(.bss .bss.*))
        *(.bss .bss.*)
        *(COMMON)
    } :bss

    . = ALIGN(4096);
    __kernel_end = .;

    /DISCARD/ : {
        *(.eh_frame*)
        *(.note.gnu.property)
        *(.note.gnu.build-id)
        *(.comment)
    }
}
