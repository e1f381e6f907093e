#!/usr/bin/env bash
# What the runner makes of a boot that never reaches the system, and of what
# is typed while a program runs:
#   - below 44 MiB the firmware cannot load the boot program: at 32M it says it
#     found nothing to boot, at 40M it starts its own shell; either run ends
#     at once with the reason and the hint, not at its time limit;
#   - --type-after types while a program still runs: the monitor's ps shows it.
source "$(dirname "$0")/lib.sh"

for case in "32M|the firmware found nothing to boot" "40M|the firmware started its own shell"; do
    mem=${case%%|*} reason=${case#*|}
    start=$SECONDS
    if "$ROOT/vorn" boot --mem "$mem" --until 'initd: ' --timeout 120 \
        --log "$LOGDIR/$SCENARIO-$mem.log" >/dev/null 2>"$WORK/boot.err"; then
        fail "--mem $mem: the run succeeded"
    fi
    grep -q "vorn boot: $reason" "$WORK/boot.err" || fail "--mem $mem: $(cat "$WORK/boot.err")"
    grep -q -- '--mem 48M or more' "$WORK/boot.err" || fail "--mem $mem: no hint: $(cat "$WORK/boot.err")"
    [ $((SECONDS - start)) -lt 60 ] || fail "--mem $mem: the run took $((SECONDS - start)) s"
done

"$ROOT/vorn" try "$ROOT/tests/qemu/try/spin.c" --type-after 'spin: running' --type 'ps\n' \
    --timeout 120 --log "$LOGDIR/$SCENARIO-spin.log" >"$WORK/spin.out" 2>"$WORK/spin.err" ||
    fail "try spin.c: status $? ($(cat "$WORK/spin.err"))"
mapfile -t LINES < <(sed 's/\r$//' "$LOGDIR/$SCENARIO-spin.log")
expect_in_order 'spin: running' 'ps' ' +tid +state .*' ' +1 +(running|ready) .* initd' '.*spin: done.*'
