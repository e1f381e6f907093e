#!/usr/bin/env bash
# vornboot starts the other processors from the MADT and parks them; the
# kernel releases up to seven of them.
source "$(dirname "$0")/lib.sh"

for n in 2 4; do
    boot "smp$n" --via limine --smp "$n" --timeout 200 --until '[orik] smp: '
    expect_in_order \
        "\\[vornboot\\] 处理器 $((n - 1))/$((n - 1)) 已停靠" \
        '\[orik\] boot: loader_arg=0x0000000000000000' \
        "\\[orik\\] smp: $n cpu online \\(bsp_lapic_id=0\\)"
done

# Twelve processors: eleven park, seven are released, four stay parked while
# the system runs on to user space.
boot smp12 --via limine --smp 12 --timeout 280 --until 'initd: done'
expect_in_order \
    '\[vornboot\] 处理器 11/11 已停靠' \
    '\[orik\] smp: 8 cpu online \(bsp_lapic_id=0\)' \
    'initd: done'
expect_absent 'PANIC|EXCEPTION'
