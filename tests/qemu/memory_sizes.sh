#!/usr/bin/env bash
# Guests of 128 MiB, 1 GiB and 4 GiB boot through the memory stages: every
# whole usable frame the kernel was told about, except frame 0, ends up in the
# frame allocator; the heap and the kernel address space come up; usable memory
# grows with the guest. The test kernel also lists the memory map it received.
source "$(dirname "$0")/lib.sh"

# expected_free: whole frames inside the reported usable regions, frame 0 never.
expected_free() {
    local l base len first end frames=0
    for l in "${LINES[@]}"; do
        [[ "$l" =~ test:\ region\ base=(0x[0-9a-f]+)\ len=(0x[0-9a-f]+)\ kind=0$ ]] || continue
        base=$((BASH_REMATCH[1]))
        len=$((BASH_REMATCH[2]))
        first=$(((base + 4095) / 4096))
        end=$(((base + len) / 4096))
        [ "$first" -eq 0 ] && first=1
        [ "$end" -gt "$first" ] && frames=$((frames + end - first))
    done
    echo "$frames"
}

# check_size SIZE MIN_PAGES MAX_PAGES
check_size() {
    # The frame allocator writes every free frame: a 4 GiB guest takes a
    # while under TCG, and longer on a busy machine.
    boot "$1" --kernel "$BUILD/keltkrnl-memmap.elf" --mem "$1" --no-framebuffer --timeout 180 \
        --until '[orik] vmm: kernel aspace online'
    expect_in_order \
        '\[orik\] hhdm=0xffff800000000000 memmap=[0-9]+ usable=[0-9]+ pages kernel_img=[0-9]+ modules=1' \
        '\[orik\] test: region base=0x[0-9a-f]{16} len=0x[0-9a-f]{16} kind=[0-8]'
    expect_consecutive \
        '\[orik\] pmm: [0-9]+ pages free' \
        '\[orik\] heap: bootstrap bump online \(256 KiB\)' \
        "\\[orik\\] vmm: kernel aspace online, cr3=$HEX hhdm=0xffff800000000000"
    local usable free want cr3 pml4 regions listed
    usable=$(field 'usable=([0-9]+) pages')
    free=$(field 'pmm: ([0-9]+) pages free')
    want=$(expected_free)
    [ "$free" -eq "$want" ] || fail "$1: the usable regions hold $want frames, pmm has $free"
    [ "$usable" -gt "$2" ] && [ "$usable" -lt "$3" ] || fail "$1 guest: $usable usable pages"
    regions=$(field 'memmap=([0-9]+) usable')
    listed=$(printf '%s\n' "${LINES[@]}" | grep -c 'test: region ')
    [ "$regions" -eq "$listed" ] || fail "$1: $regions regions reported, $listed listed"
    # The kernel starts on the loader's tables.
    cr3=$(field 'cr3=(0x[0-9a-f]+)')
    pml4=$(field '页表就绪 PML4=(0x[0-9a-f]+)')
    [ $((cr3)) -eq $((pml4)) ] || fail "$1: kernel cr3 $cr3, loader built $pml4"
}

# 128 MiB is 32768 pages, 1 GiB 262144, 4 GiB 1048576; the firmware keeps some.
check_size 128M 16384 32768
check_size 1G 200000 262144
check_size 4G 900000 1048576
