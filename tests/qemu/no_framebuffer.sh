#!/usr/bin/env bash
# Without a display adapter the firmware offers no graphics output: the loader
# reports no framebuffer and the kernel says so.
source "$(dirname "$0")/lib.sh"

boot nofb --no-framebuffer --until '[orik] fb: none'
expect_in_order \
    '\[initvorn\] 内存区=[0-9]+ 自己占页=[0-9]+ RSDP=0x[0-9a-f]+ 帧缓冲=0' \
    "\\[orik\\] kernel phys=$HEX virt=0xffffffff80000000 rsdp=$HEX" \
    '\[orik\] fb: none'
