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
#   - try/no_return.c and try/no_return.cpp (both toolchains): a main without
#     return has status 0;
#   - try/broken.c: the compiler's message, status 125, and no boot;
#   - try/allocs.c: 2,000 allocations of 16 to 200 bytes with the default
#     heap; with --heap 536870912 it is refused before the boot (it cannot
#     fit in 256 MiB), and a size that is not one is refused at once;
#   - try/warnings.c with --debug, --heap 1000 and --cflags: its warnings
#     are shown (in a program of one's own warnings are not errors; the
#     tree's own programs and the C library keep -Werror), it runs, and its
#     output (CRs, LFs, stdout and stderr) is the bytes it wrote;
#   - try/allocs.c with --debug --gdb PORT: the gdb command it prints
#     attaches, stops at the program's main and shows its locals.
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

# A main that ends without return (C99, and C++) has status 0, with each
# toolchain; what a hosted compiler calls for the C source (memcpy, sincos,
# bcmp) is in the C library.
for tc in llvm gnu; do
    try no_return_c-$tc --toolchain $tc "$SRC/no_return.c"
    expect_output no_return_c-$tc "no return: 0.479426 0.877583 1"
    [ "$STATUS" -eq 0 ] || fail "no_return.c ($tc): status $STATUS, not 0"
    try no_return_cpp-$tc --toolchain $tc "$SRC/no_return.cpp"
    expect_output no_return_cpp-$tc "no return"
    [ "$STATUS" -eq 0 ] || fail "no_return.cpp ($tc): status $STATUS, not 0"
done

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
try allocs "$SRC/allocs.c"
expect_output allocs "allocated 2000 blocks, 0 failed, 666 freed, 0 damaged"
[ "$STATUS" -eq 0 ] || fail "allocs.c: status $STATUS, not 0"

LOG=""
try too_big "$SRC/allocs.c" --heap 536870912
[ "$STATUS" -eq 125 ] || fail "allocs.c with a 512 MiB heap: status $STATUS, not 125"
grep -q 'vorn try: the program needs 51[0-9]\.[0-9] MiB .*--mem 256M the kernel has about [0-9.]* MiB' \
    "$WORK/too_big.err" || fail "allocs.c with a 512 MiB heap: no refusal: $(cat "$WORK/too_big.err")"
[ ! -s "$WORK/too_big.out" ] && [ ! -e "$LOGDIR/$SCENARIO-too_big.log" ] || fail "the 512 MiB heap booted"
try not_a_size "$SRC/allocs.c" --heap 12x
[ "$STATUS" -ne 0 ] && grep -q "heap '12x' is not a size" "$WORK/not_a_size.err" ||
    fail "--heap 12x: status $STATUS, $(cat "$WORK/not_a_size.err")"

try warnings "$SRC/warnings.c" --debug --heap 1000 --cflags '-DEXIT_CODE=5 -Wshadow'
printf 'plain\ncrlf\r\nx\r\r\nto stderr\nbelow 3\n' | cmp -s - "$WORK/warnings.out" ||
    fail "warnings.c: the output is $(od -c "$WORK/warnings.out" | head -5), not its bytes as written"
[ "$STATUS" -eq 5 ] || fail "warnings.c: status $STATUS, not 5 (EXIT_CODE from --cflags)"
for warning in "unused parameter 'unused'" "comparison of integers of different signs"; do
    grep -q "warnings.c:[0-9]*:[0-9]*: warning: $warning" "$WORK/warnings.err" ||
        fail "warnings.c: the warning '$warning' was not shown: $(cat "$WORK/warnings.err")"
done
# compiles FILE PATTERN FLAG: whether the build file FILE compiles a source
# matching PATTERN with FLAG.
compiles() { awk -v p="$2" -v f=" $3 " 'index($0, f) && $0 ~ p { found = 1 } END { exit !found }' "$1"; }
compiles "$BUILD/try/build/build.ninja" 'warnings\.c' -Wextra &&
    ! compiles "$BUILD/try/build/build.ninja" 'warnings\.c' -Werror ||
    fail "warnings.c was not built with -Wall -Wextra and without -Werror"
compiles "$BUILD/try/build/build.ninja" 'libc/src/malloc\.c' -Werror ||
    fail "the C library lost -Werror in a program's own build"
compiles "$BUILD/build.ninja" 'user/demo/hello\.c' -Werror || fail "the tree's own programs lost -Werror"

# --gdb: the printed command, run as it is (in batch, with a few more
# commands), attaches and stops in main with the -O0 locals readable.
port=$(free_port)
LOG="$LOGDIR/$SCENARIO-gdb.log"
"$ROOT/vorn" try "$SRC/allocs.c" --debug --gdb "$port" --log "$LOG" >"$WORK/gdb.out" \
    2>"$WORK/gdb.err" &
runner=$!
wait_for_stub "$port" "$runner" "./vorn try --gdb" "$WORK/gdb.err"
command=$(sed -n 's/^  \(gdb -ex .*\)$/\1/p' "$WORK/gdb.err")
[[ $command == "gdb -ex "*"vorn break initd main"* ]] ||
    fail "./vorn try --gdb printed no gdb command: $(cat "$WORK/gdb.err")"
eval "timeout 240 ${command/gdb /gdb -batch } -ex next -ex next -ex 'info locals' -ex kill" \
    >"$WORK/gdb.session" 2>&1 || true
wait "$runner" || true
cp "$WORK/gdb.session" "$LOGDIR/$SCENARIO-gdb.out"
grep -q '^Breakpoint 1, main () at .*allocs\.c:[0-9]*' "$WORK/gdb.session" &&
    grep -q '^x = 2024$' "$WORK/gdb.session" ||
    fail "gdb did not stop in main with its locals: $LOGDIR/$SCENARIO-gdb.out"
echo "vorn try: outputs and statuses as the programs left them"
