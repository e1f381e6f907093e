#!/usr/bin/env bash
# Floating point in formatted I/O under ./vorn try: try/floats.c prints a
# table of printf conversions, strtod and sscanf results; its output and exit
# status under Vorn must be those of the same program built for the host
# with the host's compiler and C library.
source "$(dirname "$0")/lib.sh"
SRC=$ROOT/tests/qemu/try/floats.c

gcc -std=c11 -O2 -o "$WORK/floats-host" "$SRC"
HOST_STATUS=0
"$WORK/floats-host" >"$WORK/host.out" || HOST_STATUS=$?

LOG="$LOGDIR/$SCENARIO.log"
STATUS=0
"$ROOT/vorn" try "$SRC" --timeout 240 --log "$LOG" >"$WORK/vorn.out" 2>"$WORK/vorn.err" || STATUS=$?
diff -u "$WORK/host.out" "$WORK/vorn.out" >"$WORK/diff" ||
    fail "floats.c: the output differs from the host's (stderr: $(cat "$WORK/vorn.err")):
$(cat "$WORK/diff")"
[ "$STATUS" -eq "$HOST_STATUS" ] || fail "floats.c: status $STATUS, not the host's $HOST_STATUS"
echo "vorn try: floats.c prints and exits as on the host ($(wc -l <"$WORK/host.out") lines, status $STATUS)"
