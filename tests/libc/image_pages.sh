#!/usr/bin/env bash
# image_pages.sh BUILD_DIR: the C library's weight on a program's start. The
# kernel allocates and clears a frame for every page a program's loadable
# segments span and copies its file bytes, so a static program that uses
# printf and malloc with the default heap (bench/static-libc) may span at
# most the default heap's pages and two pages more than the smallest static
# program (bench/static): one for printf and malloc, one for printf's
# floating-point conversions, which every program that calls printf links
# (nothing at link time tells whether it ever prints a float)
# (./vorn bench: spawn_static_libc_ratio).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BIN=$1/user/llvm/bin

# pages FILE: the pages the loadable segments of FILE span.
pages() {
    [ -f "$1" ] || { echo "no $1 (./vorn build bench-initrd)" >&2; exit 1; }
    local n=0 kind offset vaddr paddr filesz memsz
    while read -r kind offset vaddr paddr filesz memsz _; do
        [ "$kind" = LOAD ] || continue
        n=$((n + (vaddr + memsz + 4095) / 4096 - vaddr / 4096))
    done < <(readelf -lW "$1")
    echo "$n"
}

# The default heap in pages, from VORN_HEAP_DEFAULT's definition.
heap=$(sed -n 's/^#define VORN_HEAP_DEFAULT \(.*\)$/\1/p' "$ROOT/user/sdk/libc/include/stdlib.h")
[[ $heap =~ ^[0-9\ \*\(\)]+$ ]] || { echo "VORN_HEAP_DEFAULT is not a plain number: '$heap'" >&2; exit 1; }
heap_pages=$(((heap + 4095) / 4096))

plain=$(pages "$BIN/benchstatic")
with_libc=$(pages "$BIN/benchstaticlibc")
echo "bench/static: $plain pages, bench/static-libc: $with_libc pages (the heap $heap_pages)"
if [ "$with_libc" -gt $((plain + heap_pages + 2)) ]; then
    echo "a static program using printf and malloc spans $((with_libc - plain - heap_pages)) pages more than the smallest one and its heap (at most 2)" >&2
    exit 1
fi
# And at least the heap's: a program whose malloc the compiler left out
# measures nothing of the heap it is there to weigh.
if [ "$with_libc" -lt $((plain + heap_pages)) ]; then
    echo "bench/static-libc spans fewer pages than the smallest program and the default heap: its malloc is gone" >&2
    exit 1
fi
