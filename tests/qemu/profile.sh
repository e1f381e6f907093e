#!/usr/bin/env bash
# ./vorn profile on the default boot: the table names the kernel's functions,
# the timeline runs from the kernel's entry through the start-up's stages to
# the first program, and the picture is written.
source "$(dirname "$0")/lib.sh"

out=$WORK/profile.out
"$ROOT/vorn" profile --no-framebuffer --top 15 >"$out" 2>"$WORK/profile.err" ||
    fail "profile: $(cat "$WORK/profile.err")"
mapfile -t LINES <"$out"
expect_in_order ' +[0-9]+ +firmware and boot program .*' \
    ' +[0-9]+ 100\.00%  the kernel and the programs:' \
    ' +[0-9]+ +[0-9.]+%  kernel: pmm::init.*' \
    "From the kernel's entry to the first user instruction: [0-9]+ instructions" \
    ' +0 +[0-9]+  kernel entry \(_start\)' \
    ' +[0-9]+ +[0-9]+  Physical frames \(kelt::startFrames\)' \
    ' +[0-9]+ +[0-9]+  Timer calibration and start \(kelt::startTimer\)' \
    ' +[0-9]+ +[0-9]+  proc::spawnProgram.*'
python3 -c "import sys, xml.dom.minidom as m; m.parse(sys.argv[1])" "$BUILD/profile/profile.svg" ||
    fail "profile.svg is not a well-formed picture"
