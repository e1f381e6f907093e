#!/usr/bin/env bash
# ./vorn image --iso: the ISO 9660 image boots from a CD drive under UEFI
# firmware, by each route, to initd's first line.
source "$(dirname "$0")/lib.sh"

# Each route's first program: the loader, or the boot manager.
declare -A first=([initvorn]='\[initvorn\] 引导卷已打开' [limine]='\[vornboot\] .*' [chain]='\[vornboot\] .*')
for via in initvorn limine chain; do
    "$ROOT/vorn" image --via "$via" --iso "$WORK/vorn-$via.iso" >/dev/null 2>"$WORK/image.err" ||
        fail "image --via $via --iso: $(cat "$WORK/image.err")"
    boot "iso-$via" --image "$WORK/vorn-$via.iso" --until 'initd: tid=1'
    expect_in_order "${first[$via]}" "$(book_line KERNEL_LONG_MODE)" 'initd: tid=1 .*'
done
