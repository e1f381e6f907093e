#!/usr/bin/env bash
# A 9 GiB guest boots through initvorn to the kernel's last start-up line.
# Its page tables take over 9,000 single-page allocations, more than the
# loader's own-range table could hold at one entry each; the firmware hands
# them out next to each other, so they take a few entries. The kernel's frame
# allocator writes into every free frame through the direct map, so memory
# above 8 GiB must be mapped and reported usable. QEMU's resident size grows
# to the guest's size: this scenario holds the guest-memory lock
# (CMakeLists.txt) and gets a long deadline, the frame allocator's pass over
# 9 GiB under TCG dominating.
source "$(dirname "$0")/lib.sh"

boot 9G --mem 9G --timeout 300 --until '[orik] smp: 1 cpu online (bsp_lapic_id=0)'
expect_in_order \
    '\[initvorn\] 页表就绪 PML4=0x[0-9a-f]+' \
    '\[initvorn\] 内存区=[0-9]+ 自己占页=[0-9]+ RSDP=0x[0-9a-f]+ 帧缓冲=1' \
    "$(book_line LOADER_HANDOFF '0xffff8000[0-9a-f]+')" \
    '\[orik\] hhdm=0xffff800000000000 memmap=[0-9]+ usable=[0-9]+ pages kernel_img=[0-9]+ modules=1' \
    '\[orik\] pmm: [0-9]+ pages free' \
    "\\[orik\\] vmm: kernel aspace online, cr3=$HEX hhdm=0xffff800000000000" \
    '\[orik\] smp: 1 cpu online \(bsp_lapic_id=0\)'
expect_absent 'PANIC'

own=$(field '自己占页=([0-9]+)')
[ "$own" -lt 64 ] || fail "the loader's own-range table holds $own entries"
# 8 GiB is 2097152 pages, 9 GiB 2359296; the firmware keeps some.
usable=$(field 'usable=([0-9]+) pages')
free=$(field 'pmm: ([0-9]+) pages free')
[ "$usable" -gt 2300000 ] && [ "$usable" -lt 2359296 ] || fail "9 GiB guest: $usable usable pages"
[ "$free" -eq "$usable" ] || fail "$usable usable pages reported, pmm has $free"
regions=$(field '内存区=([0-9]+) 自己占页')
memmap=$(field 'memmap=([0-9]+) usable')
[ "$regions" -eq "$memmap" ] || fail "loader reported $regions regions, kernel saw $memmap"
