#!/usr/bin/env bash
# A system-call fuzzer in ring 3 (tb-fuzz as the first service, fixed seed):
# every number from 0 to 4200 but THREAD_EXIT and numbers far beyond the
# table with random registers, the implemented calls with hostile pointers
# and lengths (kernel half, non-canonical, unmapped, straddling the ends of
# the user stack and of the user half, huge and wrapping lengths), the
# implemented calls with stack pointers no program could use (which the
# kernel must only store and give back), then random implemented calls. Each call must give a result it can give and keep every
# register but RAX, RCX and R11, the stack pointer and the direction flag; the
# fuzzer says "bad=0" after each phase. Every unimplemented number is named on
# the log (once the 64 remembered numbers are used up, every new one is), the
# fuzzer exits through the last call, and the kernel still ticks and runs a
# task started just before.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/programs_b/ramdisk.sh"

pack_ramdisk "$WORK/fuzz.ustar" initd=tb-fuzz tb-after=tb-after 'tb-data.txt=@not a program'
boot fuzz --initrd "$WORK/fuzz.ustar" --until 'tb-after: still ticking' --timeout 300
expect_absent 'PANIC|EXCEPTION|BAD call|still running after THREAD_EXIT'

# 4200 numbers swept and 11 far numbers: all but the implemented calls of
# the call table (THREAD_EXIT is not swept) are unimplemented, and each one is
# reported. The calls are those of the build's vorn_syscalls.h, which tb-fuzz
# was built with.
CALLS=$(sed -nE 's/^ +X\(([A-Z_0-9]+), ([0-9]+), ([01])\).*/\1 \2 \3/p' \
    "$BUILD/gen/sdk/vorn_syscalls.h")
[ -n "$CALLS" ] || fail "no calls in $BUILD/gen/sdk/vorn_syscalls.h"
implemented=$(awk '$3 == 1 && $2 <= 4200 && $1 != "THREAD_EXIT"' <<<"$CALLS" | wc -l)
nosys=$((4200 - implemented + 11))
expect_in_order \
    "tb-fuzz: sweep calls=4211 nosys=$nosys bad=0" \
    "tb-fuzz: hostile calls=[0-9]+ nosys=$nosys bad=0" \
    "tb-fuzz: random calls=[0-9]+ nosys=$nosys bad=0" \
    'tb-fuzz: spawn tb-after -> 2' \
    'tb-fuzz: done, all calls gave what they must' \
    "$(book_line TASK_EXITED '1' '0')" \
    'tb-after: still ticking, clock [0-9]+ -> [0-9]+'
reports=$(count '\[orik\] syscall: 未实现 id=.*')
[ "$reports" -eq "$nosys" ] || fail "$reports unimplemented calls reported, expected $nosys"
unimplemented=$(awk '$3 == 0 { print $1 }' <<<"$CALLS")
for name in $unimplemented getpid 0x0000000000001068 0x0000000100001000 0xffffffffffffffff; do
    [ "$(count "\[orik\] syscall: 未实现 id=$name")" -eq 1 ] || fail "id=$name not reported once"
done
ticks=$(field '^tb-after: still ticking, clock ([0-9]+ -> [0-9]+)$')
[ $((${ticks#* -> } - ${ticks% -> *})) -ge 300000000 ] || fail "the clock after the fuzzer: $ticks"
