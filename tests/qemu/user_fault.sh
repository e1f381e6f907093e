#!/usr/bin/env bash
# A ring-3 program that writes to an unmapped user address. The kernel's
# exception dump names the program's faulting instruction, its stack pointer,
# the address and the registers it had set; the kernel then stops the whole
# machine (no task is killed and resumed: a program printing every 50 ms
# prints nothing after the dump).
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/programs_b/ramdisk.sh"

pack_ramdisk "$WORK/fault.ustar" initd=tb-fault tb-ticker=tb-ticker

LOG="$LOGDIR/$SCENARIO-fault.log"
if "$ROOT/vorn" boot --initrd "$WORK/fault.ustar" --log "$LOG" --timeout 240 \
    >/dev/null 2>"$WORK/boot.err"; then
    fail "the boot ended without a stop line"
fi
grep -q '^vorn boot: kernel panic: \[orik\] PANIC: exception' "$WORK/boot.err" ||
    fail "the boot did not stop at the exception dump: $(cat "$WORK/boot.err")"
mapfile -t LINES < <(sed 's/\r$//' "$LOG")

rip=$(field '^tb-fault: faulting at rip=(0x[0-9a-f]{16}) ')
rsp=$(field '^tb-fault: faulting at .* rsp=(0x[0-9a-f]{16}) ')
expect_in_order \
    'tb-fault: spawn tb-ticker -> 2' \
    'tb-ticker: tick 1' \
    "tb-fault: faulting at rip=$rip rsp=$rsp address=0x0000100000000000"
# Vector 14, error code 6: a write (bit 1) from user mode (bit 2) to a page
# that is not present (bit 0 clear).
expect_consecutive \
    '\[orik\] PANIC: exception' \
    '\[orik\]   vector=14 err=0x0000000000000006' \
    "\[orik\]   rip=$rip rsp=$rsp rflags=$HEX cr2=0x0000100000000000" \
    '\[orik\]   rax=0xa0a0a0a0a0a0a0a0 rbx=0xb0b0b0b0b0b0b0b0 rcx=0xc0c0c0c0c0c0c0c0 rdx=0xd0d0d0d0d0d0d0d0' \
    '\[orik\]   rsi=0x5151515151515151 rdi=0x0000100000000000 rbp=0xbebebebebebebebe'
# The dump's last line is the transcript's last: the kernel has halted.
[[ "${LINES[-1]}" =~ ^\[orik\]\ \ \ rsi= ]] || fail "lines after the dump: '${LINES[-1]}'"
expect_absent 'sched: task tid=.* exited'
