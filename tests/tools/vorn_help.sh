#!/usr/bin/env bash
# Every command of ./vorn prints its own usage for --help and -h and exits 0,
# before building or booting anything; boot also takes --help among its other
# options. The commands are the ones ./vorn help lists.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/vorn-help.XXXXXX")
trap 'rm -rf "$dir"' EXIT
# A build tree that does not exist: a command that built would fail here.
export VORN_BUILD_DIR=$dir/none

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

mapfile -t commands < <("$root/vorn" help | sed -n 's/^  \([a-z][a-z]*\)\( .*\)\{0,1\}$/\1/p')
[ ${#commands[@]} -ge 10 ] || fail "./vorn help lists only: ${commands[*]}"
for c in "${commands[@]}"; do
    for h in --help -h; do
        "$root/vorn" "$c" "$h" >"$dir/out" 2>&1 || fail "./vorn $c $h exited with $?: $(head -3 "$dir/out")"
        case $c in
        help) head -1 "$dir/out" | grep -q '^usage: ./vorn COMMAND' ;;
        *) head -1 "$dir/out" | grep -q "^usage: ./vorn $c\\b" ;;
        esac || fail "./vorn $c $h printed: $(head -1 "$dir/out")"
    done
done
"$root/vorn" boot --mem 1G --help >"$dir/out" 2>&1 || fail "./vorn boot --mem 1G --help exited with $?"
grep -q -- '--machine TYPE' "$dir/out" || fail "boot's usage lacks --machine"
[ ! -e "$VORN_BUILD_DIR" ] || fail "a --help built something"
echo "vorn: ${#commands[@]} commands answer --help and -h"
