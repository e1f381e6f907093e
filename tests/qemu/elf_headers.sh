#!/usr/bin/env bash
# initd with many program headers, each a copy of one of its loadable ones
# (the same bytes onto the same pages again): with 1,024, the most an image
# may have, it loads and runs; with 65,535, the most the file header can
# count, it is refused before any header is read. Both boots end within the
# runner's deadline instead of freezing the machine in the spawn.
source "$(dirname "$0")/lib.sh"

HELLO=$BUILD/user/llvm/bin/hello
MANY=$BUILD/tests/kernel/elf/many_headers
[ -x "$MANY" ] || fail "no $MANY (./vorn build many_headers)"

# ramdisk COUNT: a ramdisk whose initd is hello with COUNT program headers.
ramdisk() {
    local stage=$WORK/stage-$1
    mkdir -p "$stage"
    "$MANY" "$HELLO" "$stage/initd" "$1" || fail "many_headers $1 failed"
    "$ROOT/tools/mkinitrd" -o "$WORK/headers-$1.ustar" --first initd "$stage" || fail "mkinitrd failed"
}

ramdisk 1024
boot headers-1024 --initrd "$WORK/headers-1024.ustar" --no-framebuffer --timeout 120 \
    --until @TASK_EXITED:1
expect_absent 'PANIC|EXCEPTION'
expect_in_order 'hello from a static Vorn program' "$(book_line TASK_EXITED '1' '0')"

ramdisk 65535
boot headers-65535 --initrd "$WORK/headers-65535.ustar" --no-framebuffer --timeout 120 \
    --until @KERNEL_PANIC
expect_in_order '\[orik\] PANIC: BadImage'
echo "elf_headers: 1,024 program headers load and run, 65,535 are refused"
