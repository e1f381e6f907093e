#!/usr/bin/env bash
# Ramdisks the start-up stage stops at, each with its own panic line: an
# archive that is not ustar (an old-style tar without the magic, and the
# first 511 bytes of a good ustar, magic included), a member whose size runs
# past the archive's end, and archives without a program at the exact path
# "initd" (none at all, and one stored as "./initd").
source "$(dirname "$0")/lib.sh"

INITD=$BUILD/user/llvm/bin/initd
stage=$WORK/stage
mkdir -p "$stage/etc"
cp "$INITD" "$stage/initd"
printf 'a file after initd\n' >"$stage/etc/motd"
initd_size=$(stat -c %s "$INITD")

# ustar NAME MEMBER...: an archive of the staged MEMBERs, in the order given.
ustar() {
    local out=$WORK/$1
    shift
    tar --format=ustar --owner=0 --group=0 --numeric-owner --mtime=@0 -C "$stage" -cf "$out" "$@"
}

# stops NAME PANIC: boots the ramdisk $WORK/NAME until "[orik] PANIC: PANIC"
# and checks that the panic follows the ramdisk line (with the file's size)
# directly.
stops() {
    local name=$1 panic=$2
    boot "${name%.*}" --initrd "$WORK/$name" --until "[orik] PANIC: $panic" --timeout 120
    expect_consecutive \
        "\\[orik\\] initrd: initrd $(stat -c %s "$WORK/$name") bytes, 1 module\\(s\\)" \
        "\\[orik\\] PANIC: $panic"
}

# An old-style tar: a good archive in every other respect, without "ustar".
tar --format=v7 --owner=0 --group=0 --numeric-owner --mtime=@0 -C "$stage" \
    -cf "$WORK/v7.tar" initd etc/motd
stops v7.tar 'initrd: 不是 ustar 归档'

# One byte short of a block, the magic inside it.
ustar full.ustar initd etc/motd
head -c 511 "$WORK/full.ustar" >"$WORK/short.ustar"
[ "$(dd if="$WORK/short.ustar" bs=1 skip=257 count=5 status=none)" = ustar ] ||
    fail "the short ramdisk lost its magic"
stops short.ustar 'initrd: 不是 ustar 归档'

# initd whole, then etc/big whose header says 3000 bytes with 1000 left: the
# listing is all or nothing, so not even initd is listed.
head -c 3000 /dev/zero | tr '\0' 'x' >"$stage/etc/big"
ustar big.ustar initd etc/big
head -c $((512 + (initd_size + 511) / 512 * 512 + 512 + 1000)) "$WORK/big.ustar" >"$WORK/cut.ustar"
stops cut.ustar Truncated
expect_absent 'initrd:   '

# No initd: the listing and the package report happen, the spawn finds nothing.
ustar no-initd.ustar etc/motd
boot no-initd --initrd "$WORK/no-initd.ustar" --until '[orik] PANIC: NoSuchProgram' --timeout 120
expect_consecutive \
    "\\[orik\\] initrd: initrd $(stat -c %s "$WORK/no-initd.ustar") bytes, 1 module\\(s\\)" \
    '\[orik\] initrd:   etc/motd 19 bytes' \
    '\[orik\] PANIC: NoSuchProgram'
expect_absent 'dynlink'

# Names are exact: "./initd" is not "initd".
tar --format=ustar --owner=0 --group=0 --numeric-owner --mtime=@0 -C "$stage" \
    -cf "$WORK/dot-initd.ustar" ./initd ./etc/motd
boot dot-initd --initrd "$WORK/dot-initd.ustar" --until '[orik] PANIC: NoSuchProgram' --timeout 120
expect_consecutive \
    "\\[orik\\] initrd:   \\./initd $initd_size bytes" \
    '\[orik\] initrd:   \./etc/motd 19 bytes' \
    '\[orik\] PANIC: NoSuchProgram'
expect_absent 'dynlink'
