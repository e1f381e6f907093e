#!/usr/bin/env bash
# The program loader's refusals seen from ring 3: a first service of its own
# (tests/qemu/programs_a) starts a program whose library is missing from lib/,
# one whose library carries a relocation type the kernel does not apply
# (R_X86_64_TPOFF64), one calling a function no loaded object defines, and a
# library as if it were a program (no entry point: refused while it is
# planned, before a page is mapped). Each spawn returns -22 (EINVAL) to the
# caller; the second and third are announced by the linker, the others by
# nothing at all. A program whose one segment is writable and executable,
# started afterwards, gets task id 2 (the refused spawns left no task behind)
# and runs code it writes into that segment; a plain one gets task id 3.
source "$(dirname "$0")/lib.sh"

USER=$BUILD/user/llvm
stage=$WORK/stage
mkdir -p "$stage/lib"
cp "$USER/bin/refusals_initd" "$stage/initd"
cp "$USER/bin/hello" "$stage/hello"
cp "$USER/bin/rwx" "$stage/rwx"
cp "$USER/bin/needs_absent" "$stage/needs_absent"
cp "$USER/bin/needs_tlsie" "$stage/needs_tlsie"
cp "$USER/lib/libtlsie.so" "$stage/lib/libtlsie.so"
cp "$USER/bin/needs_probe" "$stage/needs_probe"
# Under the name the program was linked against, a library without its symbol.
cp "$USER/lib/libprobe_stub.so" "$stage/lib/libprobe.so"
"$ROOT/tools/mkinitrd" -o "$WORK/refusals.ustar" --first initd "$stage"

boot refusals --initrd "$WORK/refusals.ustar" --until @TASK_EXITED:1 \
    --until @TASK_EXITED:2 --until @TASK_EXITED:3 \
    --timeout 120
LIB0='0x0000200000000000'
expect_consecutive \
    'refusals: start' \
    'refusals: needs_absent -> -22' \
    "\\[orik\\] dynlink: lib libtlsie\\.so base=$LIB0 entry=$LIB0" \
    '\[orik\] dynlink: 遇到未实现的重定位类型，拒绝装载' \
    'refusals: needs_tlsie -> -22' \
    "\\[orik\\] dynlink: lib libprobe\\.so base=$LIB0 entry=$LIB0" \
    '\[orik\] dynlink: 有符号未解析，拒绝装载' \
    'refusals: needs_probe -> -22' \
    'refusals: lib/libtlsie\.so -> -22' \
    '\[orik\] dynlink: objs=1 libs=0 relocs=0' \
    "\\[orik\\] sched: user frame rip=$HEX .*" \
    "$(book_line PROC_SPAWNED "2")" \
    'refusals: rwx -> 2'
# From here two tasks are ready: the first service may be preempted between
# any two of its lines.
expect_in_order \
    'refusals: rwx -> 2' \
    '\[orik\] dynlink: objs=1 libs=0 relocs=0' \
    "\\[orik\\] sched: user frame rip=$HEX .*" \
    "$(book_line PROC_SPAWNED "3")" \
    'refusals: hello -> 3' \
    'refusals: done' \
    "$(book_line TASK_EXITED '1' '0')"
expect_in_order \
    'rwx: ran the code it wrote: 42' \
    "$(book_line TASK_EXITED '2' '0')"
expect_in_order \
    'hello from a static Vorn program' \
    "$(book_line TASK_EXITED '3' '0')"
expect_absent 'libabsent'
expect_absent 'pid=4'
