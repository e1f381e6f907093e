#!/usr/bin/env bash
# The loader stops with its own message for a missing ramdisk, an empty kernel
# file and a kernel file that is not ELF64; nothing reaches the kernel.
source "$(dirname "$0")/lib.sh"

boot no-initrd --no-initrd --until '[initvorn] 打不开：'
kernel_size=$(stat -c %s "$BUILD/keltkrnl.elf")
expect_consecutive \
    "\\[initvorn\\] 读入 \\\\boot\\\\keltkrnl\\.elf $kernel_size 字节" \
    '\[initvorn\] 打不开：\\boot\\initrd\.ustar'
expect_absent '\[orik\]'

: >"$WORK/empty.elf"
boot empty-kernel --kernel "$WORK/empty.elf" --until '[initvorn] 装载失败：'
expect_in_order '\[initvorn\] 引导卷已打开' '\[initvorn\] 装载失败：文件为空'
expect_absent '读入'

printf 'This is not an ELF file, only some text.\n%.0s' $(seq 1 20) >"$WORK/text.elf"
boot not-elf --kernel "$WORK/text.elf" --until '[initvorn] 内核映像不合规：'
expect_in_order \
    '\[initvorn\] 读入 \\boot\\initrd\.ustar [0-9]+ 字节' \
    '\[initvorn\] 内核映像不合规：NotElf64'
expect_absent '装载失败'
