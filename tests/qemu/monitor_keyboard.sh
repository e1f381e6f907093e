#!/usr/bin/env bash
# The kernel monitor read from the PS/2 keyboard: keys sent through QEMU's
# monitor (scan-code set 1 after the controller's translation, Shift for the
# capitals and punctuation) wake it and run commands like typed on COM1.
source "$(dirname "$0")/lib.sh"

boot keys --type-keys 'echo Keys: A-Z, 0-9 & (more)?\n' --type-keys 'uptime\n' \
    --until 'since the timer started' --timeout 240
expect_absent 'PANIC|EXCEPTION'
expect_consecutive 'echo Keys: A-Z, 0-9 & \(more\)\?' 'Keys: A-Z, 0-9 & \(more\)\?' \
    'vorn> uptime' '[0-9]+ ticks, [0-9]+\.[0-9]{2} s since the timer started'
