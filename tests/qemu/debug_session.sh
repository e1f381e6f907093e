#!/usr/bin/env bash
# ./vorn debug with gdb and tools/gdb/vorn.py, in batch: the default ramdisk
# with "ctors" replaced by a second copy of hello, so two programs run the
# same code at the same addresses, one after the other (hello is task 2, the
# copy task 3). "vorn break ctors main" must let task 2 pass main without a
# stop and stop in task 3 only; "vorn break dynprog vbase_twice" stops in a
# library, in the window the kernel gave it in dynprog; "vorn tasks" shows
# the table with each task's program.
source "$(dirname "$0")/lib.sh"

stage=$WORK/ramdisk
cp -r "$BUILD/initrd.root" "$stage"
cp "$stage/hello" "$stage/ctors"
"$ROOT/tools/mkinitrd" -o "$WORK/twins.ustar" --first initd --first hello --first ctors \
    --first dynprog --first lib/libvtop.so --first lib/libvbase.so --first pkg/motd.vnx \
    --first pkg/vorn-demo-docs.vnx "$stage"

port=$(free_port)
LOG="$LOGDIR/$SCENARIO.log"
VORN_GDB_PORT=$port "$ROOT/vorn" debug --initrd "$WORK/twins.ustar" --timeout 240 --log "$LOG" \
    >/dev/null 2>"$WORK/debug.err" &
runner=$!
# The stub listens once QEMU has started; the runner printed the script by then.
# (./vorn debug builds first: on a busy machine that takes a while.)
wait_for_stub "$port" "$runner" "./vorn debug" "$WORK/debug.err"
script=$(sed -n 's/^  gdb -x \(.*vorn\.gdb\)$/\1/p' "$WORK/debug.err")
[ -f "$script" ] || fail "./vorn debug printed no gdb script: $(cat "$WORK/debug.err")"
grep -q "^  add-symbol-file .*/dynprog -o 0x400000$" "$WORK/debug.err" ||
    fail "no add-symbol-file for the position-independent dynprog at its base"
grep -q "^  add-symbol-file .*/lib/libvbase.so -o 0x200001000000$" "$WORK/debug.err" ||
    fail "no add-symbol-file for libvbase in dynprog's second library window"

cat >"$WORK/session.gdb" <<GDB
vorn break ctors main
continue
vorn tasks
bt
vorn break dynprog vbase_twice
continue
bt 1
kill
GDB
timeout 240 gdb -batch -x "$script" -x "$WORK/session.gdb" >"$WORK/gdb.out" 2>&1 || true
wait "$runner" || true
cp "$WORK/gdb.out" "$LOGDIR/$SCENARIO-gdb.out"
mapfile -t LINES < <(cat "$WORK/gdb.out")
show() { fail "$1 (gdb's output: $LOGDIR/$SCENARIO-gdb.out)"; }

# initd (its main is at the same address) ran main's first instruction
# without a stop before task 3 (hello's copy) did, and so did task 2 (hello)
# when the scheduler ran it first.
expect_in_order \
    'vorn: breakpoint 1 at 0x[0-9a-f]+ \(main\), only in ctors' \
    'Breakpoint 1, .* at .*' \
    'vorn: in ctors \(tid 3, cr3=0x[0-9a-f]+\) at main; run there without a stop by: initd \(tid 1\)(, hello \(tid 2\))?$' \
    '  tid  state    program          cr3                 rip                 rsp' \
    '\*   3  running  ctors +0x[0-9a-f]{16}  .*' \
    '    4  ready    dynprog +0x[0-9a-f]{16}  .*' \
    '#[0-9]  +(0x[0-9a-f]+ in )?main \(\) at .*/user/demo/hello\.c:[0-9]+' \
    'vorn: breakpoint 2 at 0x0*2000010[0-9a-f]{5} \(vbase_twice in libvbase\.so\), only in dynprog' \
    'vorn: in dynprog \(tid 4, cr3=0x[0-9a-f]+\) at vbase_twice; run there without a stop by: no other task' \
    '#0  vbase_twice \(.*\) at .*/user/demo/vbase\.c:[0-9]+'
[ "$(grep -c '^vorn: in ' "$WORK/gdb.out")" -eq 2 ] || show "gdb stopped more than twice"
echo "vorn debug: stopped in ctors's main only, and in dynprog's library"
