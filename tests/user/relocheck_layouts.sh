#!/usr/bin/env bash
# relocheck finds a program's libraries where the kernel does: lib/ in the
# program's folder (the ramdisk's layout), as well as beside the program and
# in lib/ beside its folder (the build tree's), whether they are given or
# only on disk, with absolute or relative paths; and misses one that is in
# none of those places.
#   relocheck_layouts.sh RELOCHECK PROGRAM LIBRARY...
set -euo pipefail
relocheck=$(realpath "$1") program=$2
shift 2
dir=$(mktemp -d "${TMPDIR:-/tmp}/vorn-relocheck.XXXXXX")
trap 'rm -rf "$dir"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# sound WHAT ARGS...: relocheck passes and reads every library.
sound() {
    local what=$1
    shift
    "$relocheck" "$@" >"$dir/out" || fail "$what: $(grep -v ': [A-Z0-9_]*=' "$dir/out")"
    grep -q "^relocheck: $((1 + ${#libs[@]})) files, 0 problems$" "$dir/out" ||
        fail "$what: not every library was read: $(tail -1 "$dir/out")"
}

# The ramdisk: PROGRAM and lib/LIBRARY...
mkdir -p "$dir/ramdisk/lib" "$dir/tree/bin" "$dir/tree/lib" "$dir/alone"
cp "$program" "$dir/ramdisk/prog"
cp "$program" "$dir/tree/bin/prog"
cp "$program" "$dir/alone/prog"
libs=()
for l in "$@"; do
    cp "$l" "$dir/ramdisk/lib/"
    cp "$l" "$dir/tree/lib/"
    libs+=("$(basename "$l")")
done

sound "ramdisk layout, all given" "$dir/ramdisk/prog" "${libs[@]/#/$dir/ramdisk/lib/}"
sound "ramdisk layout, the program alone" "$dir/ramdisk/prog"
sound "build layout, the program alone" "$dir/tree/bin/prog"
(cd "$dir/tree/bin" && sound "build layout, relative paths" prog "${libs[@]/#/../lib/}")
(cd "$dir/ramdisk" && sound "ramdisk layout, relative paths" ./prog "${libs[@]/#/lib/}")

if "$relocheck" "$dir/alone/prog" >"$dir/out"; then
    fail "a program without its libraries passed"
fi
grep -q "needs ${libs[0]}, which is neither among the files given nor in lib/ beside the program" "$dir/out" ||
    fail "no word of the missing library: $(cat "$dir/out")"
echo "relocheck: libraries found in lib/ beside the program, given or not"
