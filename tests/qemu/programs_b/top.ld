/* tb-top's last page, added to the default layout: with the image linked at
 * 0x7fffff000000 and loaded 0x400000 higher (PROGRAM_BASE), this section
 * lands on 0x7ffffffff000 and ends exactly at the top of the user half. */
SECTIONS {
    .tb_top 0x7ffffffff000 - 0x400000 : { KEEP(*(.tb_top)) }
} INSERT AFTER .bss;
