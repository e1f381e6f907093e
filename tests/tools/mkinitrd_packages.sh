#!/usr/bin/env bash
# mkinitrd (./vorn initrd) warns about each package that lands after the
# ramdisk's 8th file, where the kernel never looks, and about nothing else.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/vorn-mkinitrd.XXXXXX")
trap 'rm -rf "$dir"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

mkdir -p "$dir/tree/bin" "$dir/tree/pkg"
printf 'x' >"$dir/tree/initd"
for i in 1 2 3 4 5 6; do printf 'x' >"$dir/tree/bin/p$i"; done
printf 'x' >"$dir/tree/pkg/early.vnx"
printf 'x' >"$dir/tree/pkg/late.vnx"
printf 'x' >"$dir/tree/pkg/later.vnx"
printf 'x' >"$dir/tree/zz-plain"

# initd, bin/p1..p6, pkg/early.vnx: 8 files; then pkg/late.vnx, pkg/later.vnx.
"$root/tools/mkinitrd" -o "$dir/a.ustar" --first initd "$dir/tree" 2>"$dir/err"
[ "$(grep -c 'warning' "$dir/err")" -eq 2 ] || fail "not two warnings: $(cat "$dir/err")"
grep -q '^mkinitrd: warning: pkg/late.vnx is file 9 of the ramdisk; the kernel reports only packages among the first 8' "$dir/err" ||
    fail "no warning for pkg/late.vnx: $(cat "$dir/err")"
grep -q '^mkinitrd: warning: pkg/later.vnx is file 10 ' "$dir/err" || fail "no warning for pkg/later.vnx"
[ "$(tar -tf "$dir/a.ustar" | sed -n 9p)" = pkg/late.vnx ] || fail "the warning does not match the archive"

# All three in front: no warning, through ./vorn initrd as well.
"$root/vorn" initrd "$dir/tree" -o "$dir/b.ustar" --first initd --first pkg/early.vnx \
    --first pkg/late.vnx --first pkg/later.vnx 2>"$dir/err"
[ ! -s "$dir/err" ] || fail "warned about packages in front: $(cat "$dir/err")"
echo "mkinitrd: warns about the packages the kernel does not list, only those"
