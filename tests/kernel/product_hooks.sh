#!/usr/bin/env bash
# product_hooks.sh BUILD_DIR: the product kernel links no hook area, so its
# kelt::hooks is the weak, all-null record of the start-up sequence (nm: V,
# in .bss); each test kernel's is the one its hook area defines (D).
set -euo pipefail
build=$1
kind() { nm -C "$build/$1" | awk '$3 == "kelt::hooks" { print $2 }'; }
status=0
expect() {
    local got
    got=$(kind "$1")
    if [ "$got" != "$2" ]; then
        echo "$1: kelt::hooks has symbol type '$got', not '$2'"
        status=1
    fi
}
expect keltkrnl.elf V
for k in memmap ticks syscall0 int3 badiret tasks bench stamp bsd; do
    expect "keltkrnl-$k.elf" D
done
[ $status -eq 0 ] && echo "product_hooks: the product kernel runs no hook"
exit $status
