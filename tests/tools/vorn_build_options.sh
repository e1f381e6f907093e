#!/usr/bin/env bash
# ./vorn build keeps the CMake options it was given and runs the configure
# step again exactly when they change. Builds one small generated target in a
# build tree of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/vorn-options.XXXXXX")
trap 'rm -rf "$dir"' EXIT
export VORN_BUILD_DIR=$dir

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
configured() { stat -c %Y.%s "$dir/CMakeCache.txt"; }
option() { sed -n 's/^VORN_FUZZ_RUNS:STRING=//p' "$dir/CMakeCache.txt"; }

"$root/vorn" build -DVORN_FUZZ_RUNS=11 limine_ids >/dev/null
[ "$(option)" = 11 ] || fail "the first option did not reach CMake"
first=$(configured)
sleep 1.1

"$root/vorn" build limine_ids >/dev/null
[ "$(configured)" = "$first" ] || fail "configure ran again without a change"
"$root/vorn" build -DVORN_FUZZ_RUNS=11 limine_ids >/dev/null
[ "$(configured)" = "$first" ] || fail "configure ran again for the same options"

"$root/vorn" build -DVORN_FUZZ_RUNS=12 limine_ids >/dev/null
[ "$(option)" = 12 ] || fail "a changed option did not reach CMake"
[ "$(configured)" != "$first" ] || fail "configure did not run for a changed option"
echo "vorn build: options kept, configure reruns only on change"
