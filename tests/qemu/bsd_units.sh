#!/usr/bin/env bash
# FreeBSD-style units linked into the kernel (keltkrnl-bsd.elf, the units of
# tests/kernel/bsd/units): the linker-set report reads their sets as FreeBSD lays
# them out, an array of pointers to records, and names their three modules
# and counts their dependencies (each module's on the kernel, and vorntop's on
# vornbase); their own string routines, multiprocessor globals and system-call
# names take the place of the kernel's, and the kernel's calls reach them.
source "$(dirname "$0")/lib.sh"

boot units --kernel "$BUILD/keltkrnl-bsd.elf" --via limine --smp 2 \
    --until '[orik] test: bsd units memcpy='
expect_consecutive \
    "\\[orik\\] vmm: kernel aspace online, cr3=$HEX hhdm=0xffff800000000000" \
    '\[orik\] bsd: sysinit=4 modules=10 \(vornone, vornbase, vorntop\)' \
    '\[orik\] bsd: module deps=4' \
    '\[orik\] cpu: gdt/idt/tss ready'
# The bridge filled the units' globals; the compiler's copies and clears in
# the kernel's own code ran the units' routines.
expect_consecutive \
    '\[orik\] test: bsd units mp_ncpus=2 mp_maxid=1' \
    '\[orik\] test: bsd units memcpy=[0-9]+ memmove=[0-9]+ memset=[0-9]+ memcmp=[0-9]+'
copies=$(field 'bsd units memcpy=([0-9]+)')
clears=$(field 'bsd units .* memset=([0-9]+)')
[ "$copies" -gt 0 ] || fail "the kernel's copies never reached the unit's memcpy"
[ "$clears" -gt 0 ] || fail "the kernel's clears never reached the unit's memset"
# Nothing ran the modules' start-up routines (module_register_init stops).
expect_absent 'module_register_init'
