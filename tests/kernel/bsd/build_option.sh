#!/usr/bin/env bash
# ./vorn build -DVORN_BSD_UNITS=... -DVORN_BSD_SYS=...: the named units are
# compiled against the sys/ tree as FreeBSD's kernel build compiles them
# (-D_KERNEL, no system headers, machine/ and x86/ from the tree's amd64 and
# x86 headers, the kernel's code model, no vector registers) and linked into
# keltkrnl.elf, where their definitions take the place of the kernel's weak
# ones. The sys/ tree is a stand-in the test makes; the kernel is built in a
# build tree of its own, without the host tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/vorn-bsd-option.XXXXXX")
trap 'rm -rf "$dir"' EXIT
export VORN_BUILD_DIR=$dir/build

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

sys=$dir/sys
mkdir -p "$sys/sys" "$sys/amd64/include" "$sys/x86/include"
echo '#define STAND_IN_PARAM 1' >"$sys/sys/param.h"
echo '#define STAND_IN_MACHINE 1' >"$sys/amd64/include/stand_in.h"
echo '#define STAND_IN_X86 1' >"$sys/x86/include/stand_in.h"
cat >"$dir/stand_in.c" <<'UNIT'
#include <sys/param.h>
#include <machine/stand_in.h>
#include <x86/stand_in.h>
#if !defined(_KERNEL) || !defined(__FreeBSD__)
#error "not FreeBSD's kernel environment"
#endif
#if defined(__SSE__) || defined(__MMX__) || defined(__PIC__)
#error "vector registers or position independence in a kernel unit"
#endif
#if __has_include(<stddef.h>)
#error "system headers reachable"
#endif
int mp_ncpus;
static const char stand_in_name[] = "standin";
struct stand_in_md { int v, type; const void *data; const char *cval; };
static struct stand_in_md stand_in_module = { 1, 2, 0, stand_in_name };
static void const *const stand_in_entry
    __attribute__((section("set_modmetadata_set"), used)) = &stand_in_module;
int stand_in_param(void) { return STAND_IN_PARAM + STAND_IN_MACHINE + STAND_IN_X86; }
UNIT

# Without the sys/ tree the option is refused.
if "$root/vorn" build -DVORN_HOST_TESTS=OFF "-DVORN_BSD_UNITS=$dir/stand_in.c" keltkrnl.elf \
    >"$dir/out" 2>&1; then
    fail "VORN_BSD_UNITS without VORN_BSD_SYS was accepted"
fi
grep -q "VORN_BSD_UNITS needs VORN_BSD_SYS" "$dir/out" || fail "no word on the missing sys/ tree: $(cat "$dir/out")"

"$root/vorn" build -DVORN_HOST_TESTS=OFF "-DVORN_BSD_UNITS=$dir/stand_in.c" "-DVORN_BSD_SYS=$sys" \
    -j4 keltkrnl.elf >"$dir/out" 2>&1 || fail "the kernel did not build: $(tail -20 "$dir/out")"
# The symbol table read once into a file: grep -q stopping early would end
# nm with SIGPIPE, which pipefail counts as a failure.
nm "$VORN_BUILD_DIR/keltkrnl.elf" >"$dir/symbols"
kind() { awk -v n="$1" '$3 == n { print $2 }' "$dir/symbols"; }
[ "$(kind mp_ncpus)" = B ] || fail "mp_ncpus is '$(kind mp_ncpus)', not the unit's"
# Only the set entry refers to the record: the kernel keeps the sets.
grep -q ' stand_in_entry$' "$dir/symbols" || fail "the unit's set entry was dropped"
echo "bsd build option: the units are linked into keltkrnl.elf"
