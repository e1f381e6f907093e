#!/usr/bin/env bash
# The screen console, judged pixel by pixel against GNU Unifont:
#   - the moment: a screenshot taken when initd's "tid=" line appears (the
#     runner pauses the guest first) shows the kernel's banner on the top row
#     and initd's greeting (in Chinese: wide glyphs) and its tid line;
#   - the scroll: at the end of the default boot, more lines than the screen
#     has rows, every row shows what the console makes of the serial log: the
#     banner kept on top, the text moved up by half the rows below it, the
#     newest line the lowest.
# The serial transcripts are the default boot's.
source "$(dirname "$0")/lib.sh"

HEX=/usr/share/unifont/unifont.hex
[ -f "$HEX" ] || fail "no $HEX: install the Debian package unifont (./vorn setup)"

boot moment --until 'initd: tid=' --screenshot "$WORK/moment.png"
[ -s "$WORK/moment.png" ] || fail "no screenshot was saved"
cp "$WORK/moment.png" "$LOGDIR/$SCENARIO-moment.png"
expect_in_order '\[orik\] ORIK KNRL_VER=0\.3\.1000\.0 \(edition preview\)' 'initd: 你好，Vorn 用户态' \
    'initd: tid=1 clock_ns=[0-9]+'
"$ROOT/tests/qemu/check_screen" "$WORK/moment.png" "$HEX" 0 \
    '[orik] ORIK KNRL_VER=0.3.1000.0 (edition preview)' 'initd: 你好，Vorn 用户态' \
    'initd: tid=1 clock_ns=' ||
    fail "the screen does not show the expected text (screenshot: $LOGDIR/$SCENARIO-moment.png)"

# The idle loop clears what the firmware left on the screen, a pixel line at a
# time, before it serves the monitor: the monitor's answer to a line typed
# after the start-up means the clearing is done. The run ends at the prompt
# that follows the answer: COM1 gets each text before the screen does, and
# the runner, seeing a text without a line end, gives the line a moment to
# go on, so the answer and the prompt are on the screen when it is saved.
boot end --until @TASK_EXITED:1 --until @TASK_EXITED:2 \
    --until @TASK_EXITED:3 --until @TASK_EXITED:4 \
    --type 'uptime\n' --until 'since the timer started' --until 'vorn> ' --screenshot "$WORK/end.png"
cp "$WORK/end.png" "$LOGDIR/$SCENARIO-end.png"
expect_in_order 'initd: done' 'uptime' '[0-9]+ ticks, [0-9.]+ s since the timer started'
# The log ends with the prompt, as the screen does.
"$ROOT/tests/qemu/check_screen" "$WORK/end.png" "$HEX" --log "$LOG" ||
    fail "the screen is not the log's (screenshot: $LOGDIR/$SCENARIO-end.png)"
