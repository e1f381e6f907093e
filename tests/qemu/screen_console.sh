#!/usr/bin/env bash
# The screen console: a boot to user space with the screen saved as a PNG
# when initd is done. The top text row holds the kernel's banner and some row
# holds initd's first line (in Chinese: wide glyphs) and its last, each pixel
# as GNU Unifont draws it. The serial transcript is the default boot's.
source "$(dirname "$0")/lib.sh"

HEX=/usr/share/unifont/unifont.hex
[ -f "$HEX" ] || fail "no $HEX: install the Debian package unifont (./vorn setup)"

boot default --until 'initd: done' --screenshot "$WORK/screen.png"
[ -s "$WORK/screen.png" ] || fail "no screenshot was saved"
cp "$WORK/screen.png" "$LOGDIR/$SCENARIO.png"

expect_in_order '\[orik\] ORIK KNRL_VER=0\.3\.1000\.0 \(edition preview\)' 'initd: 你好，Vorn 用户态' \
    'initd: done'

"$ROOT/tests/qemu/check_screen" "$WORK/screen.png" "$HEX" 0 \
    '[orik] ORIK KNRL_VER=0.3.1000.0 (edition preview)' 'initd: 你好，Vorn 用户态' 'initd: done' ||
    fail "the screen does not show the expected text (screenshot: $LOGDIR/$SCENARIO.png)"
