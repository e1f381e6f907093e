#!/usr/bin/env bash
# A kernel monitor session typed on COM1 after the default boot's start-up:
# every command, a wrong use and an unknown name, line editing (erase, Ctrl-U,
# Ctrl-C, the arrow up through the history), run (of a library, which names no
# entry point and is refused, then of a program), and reboot last. Each answer is
# judged by its lines; the session ends with the machine's reset, which under
# QEMU's -no-reboot ends QEMU itself with status 0 right after the line
# "rebooting" (no panic, no exception dump), and the run with status 0.
source "$(dirname "$0")/lib.sh"

ESC=$'\e'
# One line each (\n is Enter), but the abandoned one, which Ctrl-C ends.
commands=(
    'help' 'info' 'ps' 'mem' 'ls' 'cat etc/vorn-release' 'cat initd' 'cat no/such' 'pkg'
    'pt 0xffffffff80000000' 'x 0xffffffff80000000 32' 'x 0x700000000000 16' 'syscalls' 'cpus'
    'uptime' 'echo  two  blanks' 'frobnicate' 'x'
    # UTF-8 typed, a wide character erased; a path with a leading slash.
    $'echo 你好吗\x7f' 'cat /etc/vorn-release'
    # Erase two characters and add one; clear a line.
    $'echo abc\x7f\x7fX' $'echo gone\x15echo kept')
args=()
for c in "${commands[@]}"; do
    args+=(--type "$c\\n")
done
# Abandon a line; step back twice through the history; start a library as if
# it were a program, then a program.
args+=(--type $'echo never\x03' --type "${ESC}[A${ESC}[A\\n" --type 'run lib/libvtop.so\n'
    --type 'run hello\n' --type 'reboot\n')
LOG=$LOGDIR/$SCENARIO-session.log
# A reset asked for in the monitor is a clean end of the run: status 0 and a
# line saying so.
"$ROOT/vorn" boot --log "$LOG" "${args[@]}" --timeout 180 >/dev/null 2>"$WORK/boot.err" ||
    fail "the run did not end cleanly at the reset: $(cat "$WORK/boot.err")"
grep -q 'the guest reset (reboot asked in the monitor)' "$WORK/boot.err" ||
    fail "the run did not say the guest reset: $(cat "$WORK/boot.err")"
mapfile -t LINES < <(sed 's/\r$//' "$LOG")
# The echo is what the terminal needs to show the edits: "\b \b" erases.
erase() { local i out=""; for ((i = 0; i < $1; i++)); do out+=$'\b \b'; done; printf '%s' "$out"; }
expect_absent 'PANIC|EXCEPTION'
[ "${LINES[-1]}" = rebooting ] || fail "the last line is '${LINES[-1]}', not 'rebooting'"

# The first line wakes the monitor: no prompt before it, one after each line.
expect_consecutive 'help' \
    '  help                the commands' \
    '  info                version, boot route and loader, memory map, processors, framebuffer'
expect_in_order '  reboot              reset the machine' \
    'vorn> info' 'orik 0\.3\.1000\.0 \(edition preview\)' \
    "boot: initvorn 1\\.0\\.0, through its handoff record at $HEX" \
    'memory map: [0-9]+ regions' '  usable +[0-9]+ regions +[0-9]+ pages \([0-9]+ MiB\)' \
    '  kernel_image +[0-9]+ regions +[0-9]+ pages \([0-9]+ MiB\)' 'processors: 1 online' \
    "framebuffer: 1280x800 pitch=5120 bpp=32 at $HEX"
# Start-up spawned four programs, and each took a kernel stack as the idle
# task did: five of the heap's sixteen.
expect_consecutive 'vorn> ps' '  tid  state         ticks  root                program' \
    "    0  running +[0-9]+  $HEX  \\(kernel: idle loop and monitor\\)" \
    'vorn> mem' 'frames: [0-9]+ free, [0-9]+ handed out' \
    'bootstrap heap: 81920 of 262144 bytes used, 180224 left' \
    'task stacks left: 11 \(one per spawn, never given back\)'
listing=()
for f in initd hello ctors dynprog lib/libvtop.so lib/libvbase.so pkg/motd.vnx \
    pkg/vorn-demo-docs.vnx etc/vorn-release; do
    listing+=(" +[0-9]+  ${f//./\\.}")
done
expect_consecutive 'vorn> ls' "${listing[@]}" '9 files, [0-9]+ bytes' \
    'vorn> cat etc/vorn-release' "$(sed 's/[].()[]/\\&/g' "$ROOT/user/initrd/etc/vorn-release")" \
    'vorn> cat initd' "cat: initd is a binary file \\($(stat -c %s "$BUILD/user/llvm/bin/initd") bytes\\); not shown" \
    'vorn> cat no/such' 'cat: no such file: no/such' \
    'vorn> pkg' 'vnx: motd 1\.0 all payload=data\.tar\.zst files=1' \
    'vnx: vorn-demo-docs 0\.3\.0 all payload=data\.tar\.zst files=2'

# The kernel's first page through its own tables, and its first bytes as the
# image file holds them.
expect_consecutive 'vorn> pt 0xffffffff80000000' \
    "pt 0xffffffff80000000 in the kernel's space \\(root $HEX\\)" \
    "  PML4\\[511\\] $HEX  present writable" "  PDPT\\[510\\] $HEX  present writable" \
    "  PD  \\[  0\\] $HEX  present writable" "  PT  \\[  0\\] $HEX  present writable" \
    "0xffffffff80000000 -> $HEX, in a 4 KiB page at $HEX"
offset=$(readelf -lW "$BUILD/keltkrnl.elf" | awk '$1 == "LOAD" && $3 == "0xffffffff80000000" {print $2}')
[ -n "$offset" ] || fail "no segment at 0xffffffff80000000 in keltkrnl.elf"
hexbytes() { od -An -tx1 -v -j $(($offset + $1)) -N 16 "$BUILD/keltkrnl.elf" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
expect_consecutive 'vorn> x 0xffffffff80000000 32' \
    "x 0xffffffff80000000 in the kernel's space \\(root $HEX\\)" \
    "0xffffffff80000000  $(hexbytes 0)  \\|.{16}\\|" "0xffffffff80000010  $(hexbytes 16)  \\|.{16}\\|" \
    'vorn> x 0x700000000000 16' "x 0x0000700000000000 in the kernel's space \\(root $HEX\\)" \
    'x: 0x0000700000000000 is not mapped; nothing read from there on'

expect_consecutive 'vorn> syscalls' 'no unimplemented call has been made' \
    'vorn> cpus' '1 online' '  cpu 0  lapic id 0  \(bootstrap, runs the kernel\)' \
    'vorn> uptime' '[0-9]+ ticks, [0-9]+\.[0-9]{2} s since the timer started' \
    'vorn> echo  two  blanks' 'two  blanks' \
    'vorn> frobnicate' 'unknown command: frobnicate \(help lists the commands\)' \
    'vorn> x' 'usage: x ADDR \[LEN\] \[TID\]' \
    "vorn> echo 你好吗$(erase 2)" '你好' \
    'vorn> cat /etc/vorn-release' "$(sed 's/[].()[]/\\&/g' "$ROOT/user/initrd/etc/vorn-release")"
expect_consecutive "vorn> echo abc$(erase 2)X" 'aX' \
    "vorn> echo gone$(erase 9)echo kept" 'kept' \
    'vorn> echo never\^C' \
    "vorn> echo kept$(erase 9)echo aX" 'aX'
# The program runs beside the monitor, which may reset the machine before
# the program's turn comes (the spawn-limit scenario sees programs run).
# A library is refused while it is planned: nothing of it is mapped or runs,
# and the program after it is the first task.
expect_consecutive 'vorn> run lib/libvtop.so' 'run: lib/libvtop.so: BadImage' 'vorn> run hello'
expect_in_order 'vorn> run hello' 'run: hello is tid 1'
expect_in_order 'vorn> reboot' 'rebooting'
