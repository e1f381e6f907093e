#!/usr/bin/env bash
# C++ programs through ./vorn try with both toolchains, each checked against
# the host's g++ build of the same source (what it writes to stdout, then
# stderr, and its exit status):
#   - try/cxx_library.cpp: the C++ library's header-only parts (vector,
#     string, unique_ptr, sort, array, optional, a range-for over a braced
#     list, ...) and the containers the SDK supplies steps for (map, set,
#     list, unordered_map, shared_ptr), then vector::at past the end: the
#     throw hook prints what the host's terminate prints, and the status is
#     abort's, 134;
#   - try/cxx_statics.cpp: 80 global objects, atexit handlers and a local
#     static, all destroyed or run in the reverse order of registration;
#   - try/cxx_no_memory.cpp: new asked for more than any heap holds ends the
#     program with the host's bad_alloc terminate text and status 134.
source "$(dirname "$0")/lib.sh"
SRC=$ROOT/tests/qemu/try
HOST_FLAGS=(-std=c++20 -fno-exceptions -fno-rtti -O2 -Wall -Wextra)

# host NAME: builds try/NAME.cpp with the host's g++ and runs it; its stdout
# and then its stderr in $WORK/NAME.host, its status in HOST_STATUS.
host() {
    g++ "${HOST_FLAGS[@]}" "$SRC/$1.cpp" -o "$WORK/$1" || fail "$1.cpp does not build on the host"
    HOST_STATUS=0
    { "$WORK/$1" >"$WORK/$1.host" 2>"$WORK/$1.host-err" </dev/null; } 2>/dev/null ||
        HOST_STATUS=$?
    cat "$WORK/$1.host-err" >>"$WORK/$1.host"
}

# try NAME TOOLCHAIN: ./vorn try of try/NAME.cpp, what it shows in
# $WORK/NAME-TOOLCHAIN.out, its status in STATUS.
try() {
    LOG="$LOGDIR/$SCENARIO-$1-$2.log"
    STATUS=0
    "$ROOT/vorn" try --toolchain "$2" "$SRC/$1.cpp" --heap 1048576 --timeout 240 --log "$LOG" \
        >"$WORK/$1-$2.out" 2>"$WORK/$1-$2.err" || STATUS=$?
}

host cxx_library
[ "$HOST_STATUS" -eq 134 ] || fail "cxx_library.cpp on the host: status $HOST_STATUS, not 134"
host cxx_statics
[ "$HOST_STATUS" -eq 5 ] || fail "cxx_statics.cpp on the host: status $HOST_STATUS, not 5"
host cxx_no_memory
[ "$HOST_STATUS" -eq 134 ] || fail "cxx_no_memory.cpp on the host: status $HOST_STATUS, not 134"

# same_as_host NAME TOOLCHAIN STATUS: ./vorn try of try/NAME.cpp shows what
# the host's build showed and ends with STATUS.
same_as_host() {
    try "$1" "$2"
    diff -u "$WORK/$1.host" "$WORK/$1-$2.out" >&2 ||
        fail "$1.cpp ($2): not the host's output (stderr: $(tail -5 "$WORK/$1-$2.err"))"
    [ "$STATUS" -eq "$3" ] || fail "$1.cpp ($2): status $STATUS, not $3"
}

for tc in llvm gnu; do
    same_as_host cxx_library $tc 134
    same_as_host cxx_statics $tc 5
    same_as_host cxx_no_memory $tc 134
done
echo "C++ through ./vorn try: the host's output and status with both toolchains"
