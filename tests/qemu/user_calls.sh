#!/usr/bin/env bash
# What ring-3 programs see of the kernel, in one boot. tb-calls is the first
# service; beside it run tb-df (direction flag set across system calls and
# timer ticks) and two tb-sse (values kept in xmm0-xmm15 across preemptions).
#   - unimplemented numbers (every one of the call table, and two beyond
#     it), called twice each, answer -38 (ENOSYS) every time and are named on
#     the log once each;
#   - the clock advances in 10 ms steps, yield answers 0, an exit code
#     reaches the exit line, and a program's own task id is the one its
#     parent got from spawn;
#   - the direction flag: a program that keeps DF set gets it back after
#     every system call and tick, its text and the name it starts a program
#     by reach the kernel unreversed, and the other programs' writes and
#     spawns are unharmed;
#   - the vector registers of two programs survive each other's preemption;
#   - the kernel stacks of tasks are never returned, and the bootstrap heap
#     holds 16 of them (the idle context's included): the 16th spawn of the
#     boot, counting the kernel's own start of initd, fails with -12 (ENOMEM)
#     although far fewer than the table's 32 tasks are alive; after it the
#     clock still advances, a yield still returns, a program started before
#     it (tb-ticker) still prints, and tb-calls still writes.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/programs_b/ramdisk.sh"

pack_ramdisk "$WORK/calls.ustar" initd=tb-calls tb-df=tb-df tb-dfkid=tb-dfkid \
    tb-sse=tb-sse tb-exit=tb-exit tb-nop=tb-nop tb-ticker=tb-ticker
boot calls --initrd "$WORK/calls.ustar" --until 'tb-calls: done' --timeout 300
expect_absent 'PANIC|EXCEPTION'

# Unimplemented calls: every one of the call table by our name (from the
# list in the build's vorn_syscalls.h, which tb-calls was built with),
# FreeBSD's getpid by FreeBSD's, and a number beyond every table in
# hexadecimal.
unimplemented=$(sed -nE 's/^ +X\(([A-Z_0-9]+), ([0-9]+), 0\).*/\1:\2/p' "$BUILD/gen/sdk/vorn_syscalls.h")
[ -n "$unimplemented" ] || fail "no unimplemented call in the table"
for row in $unimplemented getpid:20 0x0000000000001068:4200; do
    name=${row%%:*} number=${row##*:}
    n=$(count "\[orik\] syscall: 未实现 id=$name")
    [ "$n" -eq 1 ] || fail "id=$name reported $n times, not once"
    expect_in_order "tb-calls: call $number -> -38 -38"
done

# The clock, yield, exit code and task id.
clock=$(field '^tb-calls: clock (t0=.*)$')
[[ "$clock" =~ ^t0=([0-9]+)\ t1=([0-9]+)\ steps=([0-9]+)\ min_step=10000000\ bad=0$ ]] ||
    fail "clock: $clock"
[ $((BASH_REMATCH[2] - BASH_REMATCH[1])) -ge 300000000 ] && [ "${BASH_REMATCH[3]}" -ge 3 ] ||
    fail "clock: $clock"
expect_in_order 'tb-calls: yield -> 0'
# The child may run before its parent prints what spawn returned.
pid=$(field '^tb-calls: spawn tb-exit -> ([0-9]+)$')
expect_in_order \
    "tb-exit: self=$pid" \
    "$(book_line TASK_EXITED "$pid" "42")"
[ "$(count "$(book_line TASK_EXITED '[0-9]+' '[0-9]+')")" -eq \
    "$(count "$(book_line TASK_EXITED '[0-9]+' '(0|42)')")" ] ||
    fail "a task exited with an unexpected code"

# The direction flag.
[ "$(count 'tb-df: written with DF set 0123456789 abcdefghijklmnopqrstuvwxyz')" -eq 12 ] ||
    fail "tb-df's line does not appear intact 12 times"
expect_in_order \
    'tb-df: spawn tb-dfkid with DF set -> [0-9]+' \
    'tb-df: rounds=12 ticks=[0-9]{2,} df_lost=0 bad_writes=0'
expect_in_order 'tb-dfkid: started by a caller with DF set'
expect_in_order 'tb-calls: spawn tb-df -> 2' \
    'tb-df: rounds=12 .*' "$(book_line TASK_EXITED '2' '0')"

# The vector registers: both programs kept them across at least 3 switches.
expect_in_order 'tb-calls: spawn tb-sse -> 3' 'tb-calls: spawn tb-sse -> 4'
for p in 3 4; do
    expect_in_order "tb-sse: self=$p ok gaps=([3-9]|[1-9][0-9]+) polls=[0-9]+" \
        "$(book_line TASK_EXITED "$p" "0")"
done
expect_absent 'FAIL'

# Sixteen spawns: 15 tasks started (initd among them), the 16th refused.
attempts=$((1 + $(count 'tb-[a-z]+: spawn .* -> -?[0-9]+')))
started=$(count "$(book_line PROC_SPAWNED "[0-9]+")")
failed=$(count 'tb-[a-z]+: spawn .* -> -[0-9]+')
[ "$attempts" -eq 16 ] && [ "$started" -eq 15 ] && [ "$failed" -eq 1 ] ||
    fail "spawns: $attempts attempts, $started started, $failed failed (expected 16, 15, 1)"
# The refused one is the last: no task starts after it. The machine goes on.
expect_in_order 'tb-calls: spawn tb-nop -> -12' \
    'tb-calls: after the refusal clock [0-9]+ -> [0-9]+ yield -> 0' 'tb-ticker: tick [0-9]+' \
    'tb-calls: done'
clock=$(field '^tb-calls: after the refusal clock ([0-9]+ -> [0-9]+) ')
[ $((${clock#* -> } - ${clock% -> *})) -ge 200000000 ] || fail "the clock after the refusal: $clock"
after=0
for l in "${LINES[@]}"; do
    [[ "$l" == 'tb-calls: spawn tb-nop -> -12' ]] && after=1
    if [ "$after" -eq 1 ] && [[ "$l" =~ ^\[orik\]\ proc:\ spawn ]]; then
        fail "a task started after the refused spawn: $l"
    fi
done
