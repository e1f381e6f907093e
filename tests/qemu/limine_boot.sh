#!/usr/bin/env bash
# The kernel started by vornboot through the Limine boot protocol: the boot
# manager's own lines, then the kernel finds no loader record, takes its facts
# from the answers and runs to user space as under initvorn. Without the module
# it idles; with base revision 6 refused it stops.
source "$(dirname "$0")/lib.sh"

kernel_size=$(stat -c %s "$BUILD/keltkrnl.elf")
initrd_size=$(stat -c %s "$BUILD/initrd.ustar")

boot default --via limine --timeout 200 --until 'initd: done'
expect_in_order \
    '\[vornboot\] 引导管理器 vornboot 0\.1\.0 启动' \
    '\[vornboot\] 引导卷已打开' \
    "\\[vornboot\\] 读入 \\\\boot\\\\keltkrnl\\.elf $kernel_size 字节" \
    '\[vornboot\] 内核入口=0xffffffff80000000 映像=[0-9]+ 字节，落点=0x[0-9a-f]+ → 0xffffffff80000000' \
    "\\[vornboot\\] 读入 \\\\boot\\\\initrd\\.ustar $initrd_size 字节" \
    '\[vornboot\] 请求 10 个（未知 0 个），基础修订 6' \
    '\[vornboot\] 页表就绪 PML4=0x[0-9a-f]+' \
    '\[vornboot\] 内存图 [0-9]+ 条，应答 10 个，退出引导服务，进入内核' \
    '\[orik\] long mode entry' \
    '\[orik\] boot: loader_arg=0x0000000000000000' \
    '\[orik\] boot: 引导事实已收编' \
    '\[orik\] loader: vornboot 0\.1\.0' \
    '\[orik\] hhdm=0xffff800000000000 memmap=[0-9]+ usable=[0-9]+ pages kernel_img=[0-9]+ modules=1' \
    "\\[orik\\] kernel phys=$HEX virt=0xffffffff80000000 rsdp=0xffff8000[0-9a-f]{8}" \
    '\[orik\] fb: 1280x800 pitch=5120 bpp=32 8bit/channel masks r=8/16 g=8/8 b=8/0' \
    "\\[orik\\] vmm: kernel aspace online, cr3=$HEX hhdm=0xffff800000000000" \
    '\[orik\] smp: 1 cpu online \(bsp_lapic_id=0\)' \
    "\\[orik\\] initrd: initrd $initrd_size bytes, 1 module\\(s\\)" \
    'initd: done'
expect_absent 'PANIC|EXCEPTION|\[initvorn\]'
# The kernel image the boot manager reports is the one the kernel prints.
pml4=$(field 'PML4=(0x[0-9a-f]+)')
phys=$(field '落点=(0x[0-9a-f]+)')
[ $((phys)) -eq $(($(field 'kernel phys=(0x[0-9a-f]+)'))) ] || fail "kernel placed at $phys, reported elsewhere"
[ $((pml4)) -eq $(($(field 'cr3=(0x[0-9a-f]+)'))) ] || fail "PML4 $pml4 is not the kernel's first cr3"

# Without the module the kernel says so and idles: nothing more, no stop.
LOG="$LOGDIR/$SCENARIO-no_module.log"
if "$ROOT/vorn" boot --via limine --bootmgr-conf module=no --log "$LOG" --timeout 40 \
    --until 'initd:' >/dev/null 2>"$WORK/boot.err"; then
    fail "user space started without a module"
fi
grep -q 'timed out' "$WORK/boot.err" || fail "the idle kernel stopped: $(cat "$WORK/boot.err")"
mapfile -t LINES < <(sed 's/\r$//' "$LOG")
expect_in_order \
    '\[vornboot\] 内存图 [0-9]+ 条，应答 9 个，退出引导服务，进入内核' \
    '\[orik\] hhdm=0xffff800000000000 memmap=[0-9]+ usable=[0-9]+ pages kernel_img=[0-9]+ modules=0' \
    '\[orik\] smp: 1 cpu online \(bsp_lapic_id=0\)' \
    '\[orik\] initrd: 未收到模块，用户态未启动'
expect_absent 'PANIC|EXCEPTION|initrd\.ustar'

# A boot manager whose highest revision is 5 leaves the request for 6
# unconfirmed: the kernel refuses to go on.
boot revision5 --via limine --bootmgr-conf revision=5 --timeout 200 --until @KERNEL_PANIC
expect_consecutive \
    '\[orik\] boot: loader_arg=0x0000000000000000' \
    '\[orik\] PANIC: BaseRevisionUnsupported'
expect_in_order '\[vornboot\] 请求 10 个（未知 0 个），基础修订 5（内核要求的更新，未确认）'
