#!/usr/bin/env bash
# A 4 KiB paste on COM1 arrives whole: the tick takes what the UART's FIFO
# holds while the input ring has room, and QEMU holds the rest back until the
# FIFO has room again, so 40 lines of 114 bytes typed at once all run,
# in order, byte for byte.
source "$(dirname "$0")/lib.sh"

paste="" want=() bytes=0
for i in $(seq -w 1 40); do
    digest=$(printf '%s' "$i" | sha256sum | cut -c1-64)
    line="line $i $digest${digest:0:36}"
    paste+="echo $line\\n"
    want+=("vorn> echo $line" "$line")
    bytes=$((bytes + ${#line} + 6)) # "echo ", the line and Enter
done
[ "$bytes" -ge 4096 ] || fail "the paste has only $bytes bytes"
boot paste --type "$paste" --type 'uptime\n' --until 'since the timer started' --timeout 240
expect_absent 'PANIC|EXCEPTION'
want[0]=${want[0]#vorn> } # the first line wakes the monitor: no prompt before it
expect_consecutive "${want[@]}" 'vorn> uptime'
