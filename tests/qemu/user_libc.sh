#!/usr/bin/env bash
# The SDK's C library in ring 3, one boot per toolchain (llvm, gnu), each
# with its own ramdisk of the programs in programs_c:
#   - lc-c: the heap (realloc growth, many blocks, calloc, refusal), printf's
#     conversions, strings and numbers, setjmp/longjmp, clock, rand, strerror
#     and perror, and exit's order: the atexit handler
#     finishes the line main left in stdout, and only then is it written;
#   - lc-cxx: virtual destructors, new[]/delete[], a function-local static,
#     aligned and nothrow new, and a global destructor at exit;
#   - lc-dyn with liblcshared: the library allocates and the program frees
#     into one heap, and a line begun by the program and ended by the
#     library leaves whole through one stdout;
#   - stdout is line-buffered: lines printed in pieces over several timer
#     ticks by two programs at once, while a third starts programs (the
#     kernel logging each spawn), come out whole.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/programs_b/ramdisk.sh" # count

# pack TOOLCHAIN OUT: the scenario's ramdisk from build/user/TOOLCHAIN.
pack() {
    local tc=$1 out=$2 stage p
    stage=$(mktemp -d "$WORK/ramdisk.XXXXXX")
    mkdir -p "$stage/lib"
    for p in lc-init lc-c lc-cxx lc-dyn; do
        [ -f "$BUILD/user/$tc/bin/$p" ] || fail "no $BUILD/user/$tc/bin/$p (./vorn build qemu-user-programs-c)"
    done
    cp "$BUILD/user/$tc/bin/lc-init" "$stage/initd"
    cp "$BUILD/user/$tc/bin/lc-c" "$BUILD/user/$tc/bin/lc-cxx" "$BUILD/user/$tc/bin/lc-dyn" "$stage/"
    cp "$BUILD/user/$tc/lib/liblcshared.so" "$stage/lib/"
    "$ROOT/tools/mkinitrd" -o "$out" --first initd "$stage" || fail "mkinitrd failed"
}

for tc in llvm gnu; do
    pack "$tc" "$WORK/$tc.ustar"
    boot "$tc" --initrd "$WORK/$tc.ustar" --no-framebuffer --timeout 240 \
        --until @TASK_EXITED:1 --until @TASK_EXITED:2 \
        --until @TASK_EXITED:3 --until @TASK_EXITED:4
    expect_absent 'PANIC|EXCEPTION|FAIL'
    for t in 1 2 3 4; do
        expect_in_order "$(book_line TASK_EXITED "$t" "0")"
    done
    expect_in_order 'lc-init: spawn lc-c -> 2' 'lc-init: spawn lc-cxx -> 3' \
        'lc-init: spawn lc-dyn -> 4' 'lc-init: done'

    expect_in_order \
        'lc-c: ok   realloc grew a list of 1000 ints and qsort sorted it' \
        'lc-c: ok   64 blocks, 16-byte aligned, kept their contents' \
        'lc-c: ok   calloc zeroed reused memory' \
        'lc-c: ok   a block larger than the heap is NULL' \
        'lc-c: ok   strdup' \
        'lc-c: ok   snprintf conversions' \
        'lc-c: ok   snprintf truncates and counts' \
        'lc-c: printf longs -9223372036854775808 18446744073709551615 ab 18446744073709551615' \
        'lc-c: fputs and fputc' \
        'lc-c: puts adds the newline' \
        'lc-c: ok   strtol' 'lc-c: ok   strtoull' 'lc-c: ok   atoi, abs, ctype' \
        'lc-c: ok   strtok_r' \
        'lc-c: ok   longjmp\(env, 0\) came back through 20 calls as 1' 'lc-c: ok   clock advances' \
        'lc-c: ok   rand repeats for a seed, getenv has nothing' \
        'lc-c: ok   strerror, strcasecmp, float.h' 'lc-c: Cannot allocate memory' \
        'lc-c: failures=0, main returned and the atexit handler, then stdout was written' \
        "$(book_line TASK_EXITED '2' '0')"

    expect_in_order \
        'lc-cxx: ok   virtual destructors through the base' \
        'lc-cxx: ok   new\[\] and delete\[\] ran 10 constructors, 10 destructors' \
        'lc-cxx: ok   a function-local static is built once' \
        'lc-cxx: ok   new of a 64-byte aligned type' \
        'lc-cxx: ok   nothrow new answers nullptr when full' \
        'lc-cxx: failures=0' \
        'lc-cxx: global destructor ran at exit' \
        "$(book_line TASK_EXITED '3' '0')"

    expect_in_order \
        "lc-dyn: ok   the library's malloc and snprintf" \
        "lc-dyn: ok   the program freed the library's block into one heap" \
        'lc-dyn: one stdout, a line begun by the program and finished by the library' \
        'lc-dyn: failures=0' \
        "$(book_line TASK_EXITED '4' '0')"

    # Every line that begins with a program's name is one of its whole lines.
    for l in "${LINES[@]}"; do
        case $l in
        lc-*) [[ $l =~ ^lc-(init|c|cxx|dyn):\ [^:]*$ || $l =~ ^lc-(c|cxx):\ line\ [1-3]\ in\ pieces,\ written\ over\ ticks,\ ends\ whole$ ]] ||
            fail "a broken line: $l" ;;
        *lc-init:* | *lc-c:* | *lc-cxx:* | *lc-dyn:*) fail "a program's text inside another line: $l" ;;
        esac
    done
    for p in lc-c lc-cxx; do
        for i in 1 2 3; do
            [ "$(count "$p: line $i in pieces, written over ticks, ends whole")" -eq 1 ] ||
                fail "$p's line $i is not there once, whole"
        done
    done
done
