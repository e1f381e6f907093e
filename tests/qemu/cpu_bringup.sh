#!/usr/bin/env bash
# The processor comes up on a real (emulated) CPU: descriptor tables, the
# exception path with its self-test, the local APIC, the SYSCALL gate, the
# scheduler, the dispatcher self-test and the calibrated timer, then the idle
# loop with the timer ticking every 10 ms.
source "$(dirname "$0")/lib.sh"

boot default --until '[orik] smp: '
# From the first stage to the other processors: each stage's lines in the
# stage table's order, nothing between them, and then the values this machine
# gives them.
stage_lines 'Serial log' 'Other processors'
expect_consecutive "${STAGE_LINES[@]}"
expect_in_order \
    "\\[orik\\] vmm: kernel aspace online, cr3=$HEX hhdm=0xffff800000000000" \
    '\[orik\] bsd: sysinit=0 modules=0' \
    '\[orik\] cpu: gdt kcode=0x00af9a000000ffff ucode=0x00affa000000ffff udata=0x00cff2000000ffff limit=0x0000000000000037' \
    '\[orik\] lapic: online @ phys=0x00000000fee00000 virt=0xffffff0000000000 id=0' \
    '\[orik\] syscall: gate armed, lstAr=0xffffffff8[0-9a-f]{7}' \
    '\[orik\] smp: 1 cpu online \(bsp_lapic_id=0\)'
ticks=$(field 'calibrated ([0-9]+) ticks')
khz=$(field '\(([0-9]+)kHz\)')
[ "$khz" -eq $((ticks / 10)) ] || fail "$ticks ticks per 10 ms shown as ${khz}kHz"
lstar=$(field 'lstAr=(0x[0-9a-f]+)')
entry=$(nm "$BUILD/keltkrnl.elf" | awk '$3 == "syscallEntry" {print "0x" $1}')
[ $((lstar)) -eq $((entry)) ] || fail "LSTAR $lstar is not syscallEntry ($entry)"

# One second of guest time holds 100 timer ticks of 10 ms.
boot ticks --kernel "$BUILD/keltkrnl-ticks.elf" --until '[orik] test: ticks in 1s='
n=$(field 'ticks in 1s=([0-9]+)')
[ "$n" -ge 98 ] && [ "$n" -le 102 ] || fail "$n timer ticks in one second"

# A breakpoint in the kernel: the full dump, then the machine stops.
boot int3 --kernel "$BUILD/keltkrnl-int3.elf" --until '[orik]   rsi='
expect_consecutive \
    '\[orik\] PANIC: exception' \
    '\[orik\]   vector=3 err=0x0000000000000000' \
    "\\[orik\\]   rip=0xffffffff8[0-9a-f]{7} rsp=0xffffffff8[0-9a-f]{7} rflags=$HEX" \
    "\\[orik\\]   rax=$HEX rbx=$HEX rcx=$HEX rdx=$HEX" \
    "\\[orik\\]   rsi=$HEX rdi=$HEX rbp=$HEX"
expect_absent 'cr2='

# The kernel's own IRETQ refusing its frame on the way to ring 3 (a code
# selector that names the TSS), after the SWAPGS to the user's GS base: the
# exception is handled with this processor's GS base (the test kernel's
# handler says which it has) and dumped once, at that IRETQ, with the
# registers it was returning; then the machine stops.
boot badiret --kernel "$BUILD/keltkrnl-badiret.elf" --until '[orik]   rsi='
cpus=0x$(nm "$BUILD/keltkrnl-badiret.elf" | awk '$3 == "_ZN7cpuvars4cpusE" {print $1}')
iretq=0x$(objdump -d --no-show-raw-insn --disassemble=cpuResumeAndIret \
    "$BUILD/keltkrnl-badiret.elf" | awk '/iretq/ {sub(":", "", $1); print $1}')
expect_consecutive \
    "\\[orik\\] test: exception 13 with GS base $cpus \\(this processor's block\\)" \
    '\[orik\] PANIC: exception' \
    '\[orik\]   vector=13 err=0x0000000000000028' \
    "\\[orik\\]   rip=$iretq rsp=0xffffffff8[0-9a-f]{7} rflags=$HEX" \
    '\[orik\]   rax=0xa0a0a0a0a0a0a0a0 rbx=0xb0b0b0b0b0b0b0b0 rcx=0x0000000000000000 rdx=0x0000000000000000' \
    '\[orik\]   rsi=0x5151515151515151 rdi=0x0000000000000000 rbp=0x0000000000000000'
[[ "${LINES[-1]}" =~ ^\[orik\]\ \ \ rsi= ]] || fail "lines after the dump: '${LINES[-1]}'"

# SYSCALL from kernel code is a programming error, caught before anything is saved.
boot syscall0 --kernel "$BUILD/keltkrnl-syscall0.elf" --until '[orik] PANIC: syscall:'
expect_in_order \
    '\[orik\] smp: 1 cpu online \(bsp_lapic_id=0\)' \
    '\[orik\] PANIC: syscall: SYSCALL 在 ring 0 执行（编程错误）'

# Ring 3 end to end (the benchmark kernel): a user task is built, enters ring 3,
# makes 100 THREAD_SELF calls through SYSCALL/SYSRET and exits with THREAD_EXIT.
boot ring3 --kernel "$BUILD/keltkrnl-bench.elf" --no-framebuffer --until @TASK_EXITED
expect_consecutive \
    '\[orik\] sched: user frame rip=0x0000000000400000 cs=0x0000000000000023 rflags=0x0000000000000202 rsp=0x000000007fff1000 ss=0x000000000000001b' \
    "$(book_line PROC_SPAWNED 1 0x0000000000400000)"
expect_in_order "$(book_line TASK_EXITED '1' '[1-9][0-9]*')"

# Preemption: two ring-3 tasks alternate every 5 ticks, each reported once on its
# first preemption, and each keeps its own vector registers throughout (a task
# whose xmm0 was overwritten exits with 999).
boot tasks --kernel "$BUILD/keltkrnl-tasks.elf" --no-framebuffer --until @TASK_EXITED:2
expect_in_order \
    "$(book_line PROC_SPAWNED 1 0x0000000000400000)" \
    "$(book_line PROC_SPAWNED 2 0x0000000000400000)" \
    '\[orik\] sched: preempt user pid=1 ticks=[0-9]+' \
    '\[orik\] sched: preempt user pid=2 ticks=[0-9]+' \
    "$(book_line TASK_EXITED '1' '1')"
expect_in_order "$(book_line TASK_EXITED '2' '2')"
for pid in 1 2; do
    n=$(printf '%s\n' "${LINES[@]}" | grep -c "preempt user pid=$pid ")
    [ "$n" -eq 1 ] || fail "task $pid was reported preempted $n times"
done
first=$(field 'preempt user pid=1 ticks=([0-9]+)')
second=$(field 'preempt user pid=2 ticks=([0-9]+)')
[ $((second - first)) -eq 5 ] || fail "task 2 ran $((second - first)) ticks, not a quantum of 5"
