#!/usr/bin/env bash
# ./vorn profile on the default boot: the table names the boot program's and
# the kernel's functions, the timeline runs from the kernel's entry through
# the start-up's stages (inclusive, nested) to the first program and its
# top-level rows add up to the span, and the picture is written. Chain-loaded,
# both boot programs are found where the firmware put them.
source "$(dirname "$0")/lib.sh"

out=$WORK/profile.out
"$ROOT/vorn" profile --no-framebuffer --top 15 >"$out" 2>"$WORK/profile.err" ||
    fail "profile: $(cat "$WORK/profile.err")"
mapfile -t LINES <"$out"
expect_in_order ' +[0-9]+ +firmware \(its code has no symbols here\)' \
    ' +[0-9]+ 100\.00%  the boot programs, the kernel and the programs:' \
    ' +[0-9]+ +[0-9.]+%  initvorn: pagetables::bootMapRange.*' \
    ' +[0-9]+ +[0-9.]+%  kernel: pmm::init.*' \
    "From the kernel's entry to the first user instruction: [0-9]+ instructions" \
    ' +[0-9]+ +[0-9]+ +  Serial log \(kelt::startLog\)' \
    ' +[0-9]+ +[0-9]+ +  Boot facts \(kelt::takeBootFacts\)' \
    ' +[0-9]+ +[0-9]+ +  Physical frames \(kelt::startFrames\)' \
    ' +[0-9]+ +[0-9]+ +  Timer calibration and start \(kelt::startTimer\)' \
    ' +[0-9]+ +[0-9]+ +    timer::startStage.*' \
    ' +[0-9]+ +[0-9]+ +  Initial ramdisk and first program \(kelt::startRamdisk\)' \
    ' +[0-9]+ +[0-9]+ +    proc::spawnProgram.*' \
    ' +[0-9]+ +[0-9]+ +[1-9][0-9]*  kelt::idle.*' \
    " +[0-9]+ +  \(_start's and kmain's own code and log lines between these\)"
span=$(sed -n "s/^From the kernel's entry to the first user instruction: \([0-9]*\) .*/\1/p" "$out")
# The rows' columns: from entry (1-14), instructions (16-29), halts (31-36),
# the stage from 39 on, indented one step per level of calls.
sum=$(awk '/^From the kernel/ {on = 1; next} on && /^$/ {on = 0}
           on && substr($0, 39, 1) ~ /[^ ]/ {s += substr($0, 16, 14)} END {print s}' "$out")
[ -n "$span" ] && [ "$span" = "$sum" ] ||
    fail "the timeline's top-level rows add up to $sum, not the span's $span"
python3 -c "import sys, xml.dom.minidom as m; m.parse(sys.argv[1])" "$BUILD/profile/profile.svg" ||
    fail "profile.svg is not a well-formed picture"

"$ROOT/vorn" profile --no-framebuffer --via chain --top 40 >"$out" 2>"$WORK/profile.err" ||
    fail "profile --via chain: $(cat "$WORK/profile.err")"
grep -q '%  vornboot: ' "$out" || fail "profile --via chain: no vornboot function named"
grep -q '%  initvorn: ' "$out" || fail "profile --via chain: no initvorn function named"
