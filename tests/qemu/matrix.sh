#!/usr/bin/env bash
# One boot of the machine matrix (matrix.tsv), run by ctest as
#   matrix.sh BUILD_DIR MACHINE CPU ROUTE MEMORY PROCESSORS fb|nofb
# to initd's first line. Only the limine route starts other processors, and
# the kernel releases at most seven of them (it has eight per-CPU blocks); on
# the other routes the runner notes on stderr that the guest's other
# processors stay unused, and the kernel counts one. The transcript stays in
# build/qemu-logs/matrix-CONFIGURATION.log.
source "$(dirname "$0")/lib.sh"

machine=$2 cpu=$3 route=$4 mem=$5 smp=$6 fb=$7
name="$machine-$cpu-$route-$mem-smp$smp-$fb"
options=(--machine "$machine" --cpu "$cpu" --via "$route" --mem "$mem" --smp "$smp")
[ "$fb" = fb ] || options+=(--no-framebuffer)

online=1
if [ "$route" = limine ]; then
    online=$((smp < 8 ? smp : 8))
fi

boot "$name" "${options[@]}" --timeout 400 --until 'initd: 你好，Vorn 用户态'

if [ "$route" = limine ]; then
    expect_in_order '\[orik\] boot: loader_arg=0x0000000000000000' '\[orik\] loader: vornboot [0-9.]+'
    if [ "$smp" -gt 1 ]; then
        expect_in_order "\\[vornboot\\] 处理器 $((smp - 1))/$((smp - 1)) 已停靠"
    fi
else
    expect_in_order "$(book_line LOADER_HANDOFF '0xffff8000[0-9a-f]+')" \
        '\[orik\] boot: loader_arg=0xffff8000[0-9a-f]+' '\[orik\] loader: initvorn [0-9.]+'
fi
if [ "$fb" = fb ]; then
    expect_in_order '\[orik\] fb: [0-9]+x[0-9]+ pitch=[0-9]+ bpp=32 .*'
else
    expect_in_order '\[orik\] fb: none'
fi
expect_in_order \
    "\\[orik\\] smp: $online cpu online \\(bsp_lapic_id=0\\)" \
    'initd: 你好，Vorn 用户态'
expect_absent 'PANIC|EXCEPTION'

# The usable memory the kernel was told about fits in the guest.
usable=$(field 'usable=([0-9]+) pages')
guest=$(numfmt --from=iec "$mem")
[ $((usable * 4096)) -lt "$guest" ] || fail "$usable usable pages in a $mem guest"

note="vorn: --smp $smp: the $route route starts no other processors (the kernel starts them only through the Limine protocol: use --via limine)"
if [ "$online" -eq 1 ] && [ "$smp" -gt 1 ]; then
    grep -qxF "$note" "$WORK/boot.err" || fail "no --smp note on stderr: $(cat "$WORK/boot.err")"
else
    [ ! -s "$WORK/boot.err" ] || fail "the runner printed: $(cat "$WORK/boot.err")"
fi
