#!/usr/bin/env bash
# Small and large guests boot through to the kernel's report, and the usable
# page count grows with the memory given.
source "$(dirname "$0")/lib.sh"

usable_of() {
    boot "$1" --mem "$1" --no-framebuffer --until '[orik] fb: none'
    expect_in_order \
        '\[orik\] hhdm=0xffff800000000000 memmap=[0-9]+ usable=[0-9]+ pages kernel_img=[0-9]+ modules=1' \
        '\[orik\] fb: none'
    field 'usable=([0-9]+) pages'
}

small=$(usable_of 128M)
large=$(usable_of 4G)
# 128 MiB is 32768 pages, 4 GiB 1048576; the firmware keeps some of each.
[ "$small" -gt 16384 ] && [ "$small" -lt 32768 ] || fail "128 MiB guest: $small usable pages"
[ "$large" -gt 900000 ] && [ "$large" -lt 1048576 ] || fail "4 GiB guest: $large usable pages"
