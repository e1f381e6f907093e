#!/usr/bin/env bash
# The ramdisk listing and the package report, in one boot. The ramdisk holds
# ten regular files (and a directory member, which is not a file): initd,
# seven packages, then a broken package and a plain file. Exactly the first
# eight files are listed, in archive order (which is not sorted order); each
# listed package is reported, the good one with its control values and every
# broken one with its error; the ninth file is neither listed nor read. The
# stage then starts initd, whose demo programs are not in this ramdisk.
source "$(dirname "$0")/lib.sh"

stage=$WORK/stage
mkdir -p "$stage/pkgs" "$stage/etc"
cp "$BUILD/user/llvm/bin/initd" "$stage/initd"

# Packages, each from the members written into $WORK/pkg, in a given order.
TAR=(tar --format=ustar --owner=0 --group=0 --numeric-owner --mtime=@0)
pkg_reset() { rm -rf "$WORK/pkg" && mkdir -p "$WORK/pkg"; }
pkg_pack() { # pkg_pack NAME MEMBER...
    local name=$1
    shift
    "${TAR[@]}" -C "$WORK/pkg" -cf "$stage/pkgs/$name" "$@"
}
control() { # control [KEY: VALUE]...: vnx.control with the given lines
    printf '%s\n' "$@" >"$WORK/pkg/vnx.control"
}
FORMAT='format: 1'
NAME='package: vorn-tools'
VERSION='version: 1.2.0'
ARCH='arch: x86_64'
SUMMARY='summary: tools the ramdisk scenario packs'
MAINTAINER='maintainer: Vorn tests <tests@vorn.invalid>'

pkg_reset
control '# a good package' "$FORMAT" "$NAME" "$VERSION" "$ARCH" "$SUMMARY" "$MAINTAINER"
printf 'payload bytes\n' >"$WORK/pkg/data.tar.zst"
printf '%064d 755 /bin/vorn-tool\n' 0 >"$WORK/pkg/vnx.files"
pkg_pack good.vnx vnx.control vnx.files data.tar.zst

printf 'plain text, not an archive\n' >"$stage/pkgs/notpkg.vnx"

pkg_reset
control "$FORMAT" "$NAME" "$VERSION" "$ARCH" "$SUMMARY" "$MAINTAINER"
printf 'payload bytes\n' >"$WORK/pkg/data.tar.zst"
pkg_pack whole.vnx vnx.control data.tar.zst
# The control member's header says more bytes than the package has left.
control_size=$(stat -c %s "$WORK/pkg/vnx.control")
head -c $((512 + control_size - 20)) "$stage/pkgs/whole.vnx" >"$stage/pkgs/cut.vnx"
rm "$stage/pkgs/whole.vnx"

pkg_reset
printf 'payload bytes\n' >"$WORK/pkg/data.tar.zst"
pkg_pack nocontrol.vnx data.tar.zst

pkg_reset
control "$FORMAT" 'package vorn-tools' "$VERSION" "$ARCH" "$SUMMARY" "$MAINTAINER"
printf 'payload bytes\n' >"$WORK/pkg/data.tar.zst"
pkg_pack nocolon.vnx vnx.control data.tar.zst

pkg_reset
control 'format: 2' "$NAME" "$VERSION" "$ARCH" "$SUMMARY" "$MAINTAINER"
printf 'payload bytes\n' >"$WORK/pkg/data.tar.zst"
pkg_pack format2.vnx vnx.control data.tar.zst

pkg_reset
control "$FORMAT" "$NAME" "$VERSION" "$ARCH" "$SUMMARY"
printf 'payload bytes\n' >"$WORK/pkg/data.tar.zst"
pkg_pack nomaintainer.vnx vnx.control data.tar.zst

# Ninth and tenth: a broken package nobody may read, and a plain file.
printf 'not a package either\n' >"$stage/pkgs/late.vnx"
printf 'the tenth file\n' >"$stage/etc/motd"

"${TAR[@]}" --no-recursion -C "$stage" -cf "$WORK/listing.ustar" \
    initd pkgs/notpkg.vnx pkgs/cut.vnx pkgs pkgs/nocontrol.vnx pkgs/nocolon.vnx \
    pkgs/format2.vnx pkgs/nomaintainer.vnx pkgs/good.vnx pkgs/late.vnx etc/motd
[ "$(tar -tf "$WORK/listing.ustar" | grep -vc '/$')" -eq 10 ] || fail "the ramdisk does not hold ten files"

boot listing --initrd "$WORK/listing.ustar" --until @TASK_EXITED:1 --timeout 120
size() { stat -c %s "$stage/$1"; }
expect_consecutive \
    "\\[orik\\] initrd: initrd $(stat -c %s "$WORK/listing.ustar") bytes, 1 module\\(s\\)" \
    "\\[orik\\] initrd:   initd $(size initd) bytes" \
    "\\[orik\\] initrd:   pkgs/notpkg\\.vnx $(size pkgs/notpkg.vnx) bytes" \
    "\\[orik\\] initrd:   pkgs/cut\\.vnx $(size pkgs/cut.vnx) bytes" \
    "\\[orik\\] initrd:   pkgs/nocontrol\\.vnx $(size pkgs/nocontrol.vnx) bytes" \
    "\\[orik\\] initrd:   pkgs/nocolon\\.vnx $(size pkgs/nocolon.vnx) bytes" \
    "\\[orik\\] initrd:   pkgs/format2\\.vnx $(size pkgs/format2.vnx) bytes" \
    "\\[orik\\] initrd:   pkgs/nomaintainer\\.vnx $(size pkgs/nomaintainer.vnx) bytes" \
    "\\[orik\\] initrd:   pkgs/good\\.vnx $(size pkgs/good.vnx) bytes" \
    '\[orik\] vnx: pkgs/notpkg\.vnx 解析失败=NotPackage' \
    '\[orik\] vnx: pkgs/cut\.vnx 解析失败=Truncated' \
    '\[orik\] vnx: pkgs/nocontrol\.vnx 解析失败=MissingMember' \
    '\[orik\] vnx: pkgs/nocolon\.vnx 解析失败=BadControl' \
    '\[orik\] vnx: pkgs/format2\.vnx 解析失败=BadValue' \
    '\[orik\] vnx: pkgs/nomaintainer\.vnx 解析失败=MissingKey' \
    '\[orik\] vnx: vorn-tools 1\.2\.0 x86_64 payload=data\.tar\.zst files=1' \
    '\[orik\] dynlink: objs=1 libs=0 relocs=0' \
    "\\[orik\\] sched: user frame rip=$HEX .*" \
    "$(book_line PROC_SPAWNED "1")"
expect_absent 'late\.vnx|etc/motd'
expect_in_order \
    'initd: 你好，Vorn 用户态' \
    'initd: spawn hello -> -2' \
    'initd: spawn ctors -> -2' \
    'initd: spawn dynprog -> -2' \
    'initd: done' \
    "$(book_line TASK_EXITED '1' '0')"
expect_absent 'pid=2'
