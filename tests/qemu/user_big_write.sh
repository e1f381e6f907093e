#!/usr/bin/env bash
# One write of 1 MiB from a program's .bss (tb-bigwrite as the first
# service): the call returns the whole length and every byte reaches the
# serial line, in order: 16384 numbered lines of 64 bytes. Booted without a
# framebuffer, so the time it takes is the serial line's and the kernel's,
# not the screen console's (whose cost ./vorn bench measures).
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/programs_b/ramdisk.sh"

pack_ramdisk "$WORK/big.ustar" initd=tb-bigwrite
boot big --initrd "$WORK/big.ustar" --no-framebuffer --until @TASK_EXITED:1 --timeout 240
expect_absent 'PANIC'
expect_in_order \
    'tb-bigwrite: write of 1048576 bytes -> 1048576 clock [0-9]+ -> [0-9]+' \
    "$(book_line TASK_EXITED '1' '0')"

# The lines, byte for byte (CR LF included) and in order, with nothing
# between them.
letters=abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz
tail=${letters:0:49}
verdict=$(awk -v tail="$tail" '
    /^tb-big / {
        if ($0 != sprintf("tb-big %05d %s\r", n, tail)) { print "line " NR ": " $0; exit }
        n++; in_run = 1; next
    }
    in_run && n < 16384 { print "line " NR " breaks the run: " $0; exit }
    END { if (n != 16384) print n " lines of 16384" }' "$LOG")
[ -z "$verdict" ] || fail "the 1 MiB write: $verdict"
