# Sourced by the user-space scenarios after lib.sh.
# pack_ramdisk OUT PATH=PROGRAM...: a ramdisk with each built program
# build/user/llvm/bin/PROGRAM at PATH, in the order given (initd first), packed
# by tools/mkinitrd; PATH=@TEXT stores TEXT as a plain file instead.
pack_ramdisk() {
    local out=$1 member path src stage
    shift
    stage=$(mktemp -d "$WORK/ramdisk.XXXXXX")
    local first=()
    for member in "$@"; do
        path=${member%%=*}
        src=${member#*=}
        mkdir -p "$(dirname "$stage/$path")"
        if [[ "$src" == @* ]]; then
            printf '%s\n' "${src#@}" >"$stage/$path"
        else
            [ -f "$BUILD/user/llvm/bin/$src" ] ||
                fail "no program $BUILD/user/llvm/bin/$src (./vorn build qemu-user-programs-b)"
            cp "$BUILD/user/llvm/bin/$src" "$stage/$path"
        fi
        first+=(--first "$path")
    done
    "$ROOT/tools/mkinitrd" -o "$out" "${first[@]}" "$stage" || fail "mkinitrd failed"
}

# count RE: how many lines match RE as a whole.
count() {
    local l n=0
    for l in "${LINES[@]}"; do
        [[ "$l" =~ ^$1$ ]] && n=$((n + 1))
    done
    echo "$n"
}
