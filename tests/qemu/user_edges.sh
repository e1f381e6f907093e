#!/usr/bin/env bash
# Ring-3 programs whose registers no program should have when they call the
# kernel; each boot ends in one exception dump and the machine stops there.
#   - tb-top's last page is the highest of the user half and ends in a
#     SYSCALL: the call works, and its return address is the first one above
#     the user half. The gate returns through IRETQ (never SYSRET to such an
#     address); the processor either completes the IRETQ and faults fetching
#     there in ring 3 (as QEMU does), or refuses it with #GP at the kernel's
#     IRETQ in ring 0, with the user's GS base loaded (as Intel and AMD
#     processors do), which the exception entry must see and swap. Either
#     way: one #GP dump with error code 0 and the program's registers, then
#     the halt.
#   - tb-stack-*: a write made with a non-canonical, a kernel-half or an
#     unmapped stack pointer works (the kernel never touches the user stack)
#     and returns with the stack pointer unchanged; the push that follows
#     faults in ring 3: #SS (QEMU reports #GP) for the non-canonical one, a
#     protection page fault for the kernel half, a not-present one for the
#     unmapped address.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/programs_b/ramdisk.sh"

# boot_to_dump NAME PROGRAM: boots PROGRAM as the first service until the
# dump's last line; fails on any second dump and on lines after the first.
boot_to_dump() {
    pack_ramdisk "$WORK/$1.ustar" initd="$2"
    boot "$1" --initrd "$WORK/$1.ustar" --until '[orik]   rsi=' --timeout 240
    [ "$(count '\[orik\] PANIC: .*')" -eq 1 ] || fail "not exactly one PANIC line"
    [[ "${LINES[-1]}" =~ ^\[orik\]\ \ \ rsi= ]] || fail "lines after the dump: '${LINES[-1]}'"
}

boot_to_dump top tb-top
stack=$(field '^tb-top: syscall at 0x00007ffffffffffe rsp=(0x[0-9a-f]{16})$')
expect_in_order 'tb-top: the call ran' '\[orik\] PANIC: exception'
# Where the processor stopped: in ring 3 at the return address, on the
# program's stack; or in ring 0 at the gate's IRETQ, on the kernel stack.
gate_iretq=0x$(objdump -d --no-show-raw-insn --disassemble=syscallEntry "$BUILD/keltkrnl.elf" |
    awk '/iretq/ {sub(":", "", $1); print $1; exit}')
rip=$(field '^\[orik\]   rip=(0x[0-9a-f]{16}) ')
case "$rip" in
0x0000800000000000) at="rip=$rip rsp=$stack" ;;
"$gate_iretq") at="rip=$rip rsp=0xffff[0-9a-f]{12}" ;;
*) fail "the #GP at $rip, neither the return address nor the gate's IRETQ ($gate_iretq)" ;;
esac
# RAX holds the write's result (22 bytes), RCX the return address.
expect_consecutive \
    '\[orik\] PANIC: exception' \
    '\[orik\]   vector=13 err=0x0000000000000000' \
    "\\[orik\\]   $at rflags=$HEX" \
    '\[orik\]   rax=0x0000000000000016 rbx=0xb0b0b0b0b0b0b0b0 rcx=0x0000800000000000 rdx=0x0000000000000016' \
    "\\[orik\\]   rsi=$HEX rdi=0x0000000000000001 rbp=0xbebebebebebebebe"

for kind in noncanonical kernel unmapped; do
    boot_to_dump "stack-$kind" "tb-stack-$kind"
    rsp=$(field '^tb-stack: rsp=(0x[0-9a-f]{16}) ')
    rip=$(field '^tb-stack: rsp=.* push at rip=(0x[0-9a-f]{16})$')
    below=$(printf '0x%016x' $((rsp - 8)))
    case "$kind" in
    noncanonical) fault='vector=1[23] err=0x0000000000000000' cr2="( cr2=$HEX)?" ;;
    kernel) fault='vector=14 err=0x0000000000000007' cr2=" cr2=$below" ;;
    unmapped) fault='vector=14 err=0x0000000000000006' cr2=" cr2=$below" ;;
    esac
    expect_in_order \
        "tb-stack: rsp=$rsp push at rip=$rip" \
        'tb-stack: written with the stack pointer above'
    expect_consecutive \
        '\[orik\] PANIC: exception' \
        "\\[orik\\]   $fault" \
        "\\[orik\\]   rip=$rip rsp=$rsp rflags=$HEX$cr2" \
        '\[orik\]   rax=0xa0a0a0a0a0a0a0a0 rbx=0xb0b0b0b0b0b0b0b0 rcx=0x[0-9a-f]{16} rdx=0x0000000000000030' \
        "\\[orik\\]   rsi=$HEX rdi=0x0000000000000001 rbp=0xbebebebebebebebe"
done
