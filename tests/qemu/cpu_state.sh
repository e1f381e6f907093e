#!/usr/bin/env bash
# The kernel sets the processor state its page tables rely on, whatever the
# firmware left behind. A processor without no-execute support: the firmware
# then leaves EFER.NXE clear, so an entry with bit 63 set would be a
# reserved-bit page fault at the first access (the local APIC's registers).
source "$(dirname "$0")/lib.sh"

boot no-nx --cpu max,nx=off --until '[orik] smp: '
expect_consecutive \
    '\[orik\] exc: #UD selftest ok' \
    '\[orik\] lapic: online @ phys=0x00000000fee00000 virt=0xffffff0000000000 id=0' \
    '\[orik\] syscall: gate armed, lstAr=0xffffffff8[0-9a-f]{7}'
expect_in_order '\[orik\] smp: 1 cpu online \(bsp_lapic_id=0\)'
expect_absent 'EXCEPTION|PANIC'

# A processor without a local APIC: no timer to calibrate and no register
# page to write, so the APIC stage stops with its own line instead of
# hanging after an "online" report for an APIC that is not there.
boot no-apic --cpu max,-apic --until @KERNEL_PANIC --timeout 120
expect_consecutive \
    '\[orik\] exc: #UD selftest ok' \
    '\[orik\] PANIC: lapic: 处理器没有本地 APIC'
expect_absent 'lapic: online|EXCEPTION'
