#!/usr/bin/env bash
# vornboot chain-loads initvorn from the same volume, which boots the kernel
# its own way; and the disk image made for real machines boots vornboot.
source "$(dirname "$0")/lib.sh"

boot chain --via chain --timeout 200 --until 'initd: done'
expect_in_order \
    '\[vornboot\] 引导管理器 vornboot 0\.1\.0 启动' \
    '\[vornboot\] 读入 \\boot\\vornboot\.cfg [0-9]+ 字节' \
    '\[vornboot\] 链式启动 \\boot\\initvorn\.efi' \
    '\[initvorn\] 引导加载器已由 Limine 引导管理器启动' \
    '\[initvorn\] 引导卷已打开' \
    "$(book_line LOADER_HANDOFF '0xffff8000[0-9a-f]+')" \
    '\[orik\] boot: loader_arg=0xffff8000[0-9a-f]{8}' \
    '\[orik\] loader: initvorn 1\.0\.0' \
    'initd: done'
expect_absent 'PANIC|EXCEPTION|\[vornboot\] 内核入口'

"$ROOT/tools/mkimage" "$WORK/vorn.img" "$BUILD/vornboot.efi" "$BUILD/keltkrnl.elf" \
    "$BUILD/initrd.ustar" >/dev/null
boot image --image "$WORK/vorn.img" --timeout 200 --until '[orik] loader: '
expect_in_order \
    '\[vornboot\] 请求 10 个（未知 0 个），基础修订 6' \
    '\[orik\] boot: loader_arg=0x0000000000000000' \
    '\[orik\] loader: vornboot 0\.1\.0'
