#!/usr/bin/env bash
# bsd_symbols.sh BUILD_DIR: the symbols FreeBSD's own units define as well
# (its multiprocessor globals, its system-call names, its libkern string
# routines) are weak in the product kernel (nm: W or V), so such a unit links;
# in the kernel that links the FreeBSD-style units of tests/kernel/bsd/units, which
# define them all, each is the unit's strong definition (T, D, B).
set -euo pipefail
build=$1
names=(mp_ncpus mp_maxid syscallnames memcpy memset memmove memcmp explicit_bzero)
# Each kernel's symbol table read once: kind KERNEL NAME is NAME's type there.
declare -A table
for kernel in keltkrnl.elf keltkrnl-bsd.elf; do
    table[$kernel]=$(nm "$build/$kernel")
done
kind() { awk -v n="$2" '$3 == n { print $2 }' <<<"${table[$1]}"; }
status=0
for n in "${names[@]}"; do
    # The product kernel drops the string routines nothing calls.
    got=$(kind keltkrnl.elf "$n")
    case "$got" in
    W | V | "") ;;
    *) echo "keltkrnl.elf: $n has symbol type '$got', not weak"; status=1 ;;
    esac
    got=$(kind keltkrnl-bsd.elf "$n")
    case "$got" in
    T | D | B) ;;
    *) echo "keltkrnl-bsd.elf: $n has symbol type '$got', not the unit's strong one"; status=1 ;;
    esac
done
for n in mp_ncpus mp_maxid syscallnames memcpy memset explicit_bzero; do
    [ -n "$(kind keltkrnl.elf "$n")" ] || { echo "keltkrnl.elf: no $n"; status=1; }
done
[ $status -eq 0 ] && echo "bsd_symbols: the kernel's copies are weak, the units' take their place"
exit $status
