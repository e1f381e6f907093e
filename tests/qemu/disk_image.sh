#!/usr/bin/env bash
# The GPT disk image made for real machines boots too.
source "$(dirname "$0")/lib.sh"

"$ROOT/tools/mkimage" "$WORK/vorn.img" "$BUILD/initvorn.efi" "$BUILD/keltkrnl.elf" "$BUILD/initrd.ustar"
boot image --image "$WORK/vorn.img" --until '[orik] loader: initvorn 1.0.0'
expect_in_order '\[initvorn\] 引导卷已打开' "$(book_line KERNEL_LONG_MODE)" '\[orik\] loader: initvorn 1\.0\.0'
