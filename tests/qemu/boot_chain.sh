#!/usr/bin/env bash
# The whole boot chain with the built loader, kernel and ramdisk: every loader
# line in order, the kernel's first lines byte for byte, and the values the
# two programs print about the same things agree.
source "$(dirname "$0")/lib.sh"

boot default --mem 256M --until '[orik] fb: '

kernel_size=$(stat -c %s "$BUILD/keltkrnl.elf")
initrd_size=$(stat -c %s "$BUILD/initrd.ustar")

expect_in_order \
    '\[initvorn\] 引导加载器已由 Limine 引导管理器启动' \
    '\[initvorn\] 引导卷已打开' \
    "\\[initvorn\\] 读入 \\\\boot\\\\keltkrnl\\.elf $kernel_size 字节" \
    "\\[initvorn\\] 读入 \\\\boot\\\\initrd\\.ustar $initrd_size 字节" \
    '\[initvorn\] 内核入口=0xffffffff80000000 段=[1-8] 映像=[0-9]+ 字节，落点=0x[0-9a-f]+ → 0xffffffff80000000' \
    '\[initvorn\] 页表就绪 PML4=0x[0-9a-f]+' \
    '\[initvorn\] 第二轮内存图 段数=[0-9]+' \
    '\[initvorn\] 切割区间=2' \
    '\[initvorn\] 内存区=[0-9]+ 自己占页=[0-9]+ RSDP=0x[0-9a-f]+ 帧缓冲=1' \
    "$(book_line LOADER_HANDOFF '0xffff8000[0-9a-f]+')"

expect_consecutive \
    '\[orik\] long mode entry' \
    '\[orik\] ORIK KNRL_VER=0\.3\.1000\.0 \(edition preview\)' \
    "\\[orik\\] boot: loader_arg=$HEX" \
    '\[orik\] boot: 引导事实已收编' \
    '\[orik\] loader: initvorn 1\.0\.0' \
    '\[orik\] hhdm=0xffff800000000000 memmap=[0-9]+ usable=[0-9]+ pages kernel_img=[0-9]+ modules=1' \
    "\\[orik\\] kernel phys=$HEX virt=0xffffffff80000000 rsdp=$HEX" \
    '\[orik\] fb: [0-9]+x[0-9]+ pitch=[0-9]+ bpp=32 8bit/channel masks r=8/16 g=8/8 b=8/0'

# The record the loader announced is the one the kernel received.
handoff=$(field '交接结构=(0x[0-9a-f]+)）')
arg=$(field 'loader_arg=(0x[0-9a-f]+)')
[ $((handoff)) -eq $((arg)) ] || fail "loader handed over $handoff, kernel got $arg"
[ $((arg % 4096)) -eq 0 ] || fail "record address $arg is not page-aligned"

# The kernel sits where the loader put it, and the region count matches.
landing=$(field '落点=(0x[0-9a-f]+) →')
phys=$(field 'kernel phys=(0x[0-9a-f]+)')
[ $((landing)) -eq $((phys)) ] || fail "loader placed the kernel at $landing, kernel reports $phys"
regions=$(field '内存区=([0-9]+) 自己占页')
memmap=$(field 'memmap=([0-9]+) usable')
[ "$regions" -eq "$memmap" ] || fail "loader reported $regions regions, kernel saw $memmap"
rsdp_loader=$(field 'RSDP=(0x[0-9a-f]+)')
rsdp_kernel=$(field 'rsdp=(0x[0-9a-f]+)')
[ $((rsdp_loader)) -eq $((rsdp_kernel)) ] || fail "RSDP $rsdp_loader became $rsdp_kernel"
[ $((rsdp_kernel)) -ne 0 ] || fail "the firmware offers an ACPI 2.0 table, but rsdp is 0"

# The framebuffer line agrees with itself: 32-bit pixels.
width=$(field 'fb: ([0-9]+)x')
pitch=$(field 'pitch=([0-9]+)')
[ "$pitch" -eq $((width * 4)) ] || fail "pitch $pitch for width $width"
expect_absent 'PANIC'
