#!/usr/bin/env bash
# The q35 machine boots with the same firmware image (its AHCI controller
# serves the disk) to the end of initd. Processors besides the first start
# only through the Limine protocol: on the initvorn route the runner says so
# on stderr and the kernel counts one; through vornboot it counts them all.
source "$(dirname "$0")/lib.sh"

boot initvorn --machine q35 --smp 2 --until 'initd: done' --timeout 200
expect_in_order \
    '\[orik\] smp: 1 cpu online \(bsp_lapic_id=0\)' \
    'initd: done'
expect_absent 'PANIC|EXCEPTION'
grep -qx 'vorn: --smp 2: the initvorn route starts no other processors (the kernel starts them only through the Limine protocol: use --via limine)' \
    "$WORK/boot.err" || fail "no --smp note on stderr: $(cat "$WORK/boot.err")"

boot limine --machine q35 --via limine --smp 2 --until '[orik] smp: ' --timeout 200
expect_in_order \
    '\[vornboot\] 处理器 1/1 已停靠' \
    '\[orik\] smp: 2 cpu online \(bsp_lapic_id=0\)'
[ ! -s "$WORK/boot.err" ] || fail "the limine route printed: $(cat "$WORK/boot.err")"
