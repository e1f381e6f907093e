#!/usr/bin/env bash
# ./vorn try as a script uses it: source files in, the program's output and
# its exit status out, with each toolchain and with a library:
#   - try/done.c (clang): prints 00042, exits with 3;
#   - try/minus_one.cpp (g++): output left without a line end, exit(-1) is
#     status 255;
#   - try/uses_lib.c with --lib tally try/tally.c (gcc, position-independent):
#     both objects print through one stdout, the status is the library's count;
#   - try/math.c (clang and gcc): math.h's results as bit patterns, the
#     same text as the host's glibc gives for the same source, status 0;
#   - try/broken.c: the compiler's message, status 125, and no boot.
source "$(dirname "$0")/lib.sh"
SRC=$ROOT/tests/qemu/try

# try NAME ARGS...: ./vorn try ARGS, its output in $WORK/NAME.out (the serial
# log in build/qemu-logs), its status in STATUS.
try() {
    local name=$1
    shift
    LOG="$LOGDIR/$SCENARIO-$name.log"
    STATUS=0
    "$ROOT/vorn" try "$@" --timeout 240 --log "$LOG" >"$WORK/$name.out" 2>"$WORK/$name.err" ||
        STATUS=$?
}

# expect_output NAME TEXT: the output is exactly TEXT.
expect_output() {
    [ "$(cat "$WORK/$1.out")" = "$2" ] ||
        fail "$1: the output is '$(cat "$WORK/$1.out")', not '$2' (stderr: $(cat "$WORK/$1.err"))"
}

try done "$SRC/done.c"
expect_output done 00042
[ "$STATUS" -eq 3 ] || fail "done.c: status $STATUS, not 3"

# A plain C++ main with both toolchains (clang, compiling freestanding, gives
# it a C++ name that the SDK's main.ld stands in for main).
for tc in gnu llvm; do
    try minus_one-$tc --toolchain $tc "$SRC/minus_one.cpp" --no-framebuffer
    printf 'counted 2' | cmp -s - "$WORK/minus_one-$tc.out" ||
        fail "minus_one.cpp ($tc): the output is '$(cat "$WORK/minus_one-$tc.out")', not 'counted 2' unended"
    [ "$STATUS" -eq 255 ] || fail "minus_one.cpp ($tc): status $STATUS, not 255"
    grep -q 'task tid=1 exited code=18446744073709551615' "$LOG" ||
        fail "the kernel did not print exit(-1) as the unsigned 64-bit code"
done

try uses_lib --toolchain gnu "$SRC/uses_lib.c" --lib tally "$SRC/tally.c" --via limine
expect_output uses_lib "tally: first
tally: second
main: total 2
tally: third"
[ "$STATUS" -eq 3 ] || fail "uses_lib.c: status $STATUS, not 3"
grep -q '\[orik\] dynlink: lib libtally.so base=' "$LOG" || fail "the library was not loaded from lib/"

# The host's build of math.c is the reference: the table holds arguments
# where newlib's and glibc's results are the same bits (the host test
# libc.Math.* measures where they are not).
cc -O2 -std=c11 -D_DEFAULT_SOURCE -o "$WORK/math-host" "$SRC/math.c" -lm ||
    fail "math.c does not build on the host"
"$WORK/math-host" >"$WORK/math-host.out" || fail "math.c on the host: status $?"
for tc in llvm gnu; do
    try math-$tc --toolchain $tc "$SRC/math.c" --no-framebuffer
    diff -u "$WORK/math-host.out" "$WORK/math-$tc.out" >&2 ||
        fail "math.c ($tc): the results differ from the host's (stderr: $(cat "$WORK/math-$tc.err"))"
    [ "$STATUS" -eq 0 ] || fail "math.c ($tc): status $STATUS, not 0"
done

LOG=""
try broken "$SRC/broken.c"
[ "$STATUS" -eq 125 ] || fail "broken.c: status $STATUS, not 125"
grep -q "broken.c:2:.*error: .*no_such_name" "$WORK/broken.err" ||
    fail "broken.c: no compiler message: $(cat "$WORK/broken.err")"
grep -q 'vorn try: the program did not build' "$WORK/broken.err" || fail "broken.c: no verdict"
[ ! -s "$WORK/broken.out" ] && [ ! -e "$LOGDIR/$SCENARIO-broken.log" ] || fail "broken.c: something booted"
echo "vorn try: outputs and statuses as the programs left them"
