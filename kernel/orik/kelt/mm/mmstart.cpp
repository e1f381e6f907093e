/*
 * Brings memory up in stages that build on each other: the direct-map offset, the frame list
 * written through it, then the heap block cut from that list.
 */
#include "kernel/orik/kelt/mm/mmstart.hpp"

#include "hal/mem/hhdm.hpp"
#include "hal/mem/paging.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/kelt/mm/heap.hpp"
#include "kernel/orik/kelt/mm/pmm.hpp"
#include "kernel/orik/kelt/mm/vmm.hpp"
#include "messages.hpp"

namespace mmstart {

void directMapAndFrameSource(const bootfacts::BootFacts& facts) {
    // The offset first: everything after reaches memory through it.
    hhdm::setOffset(facts.hhdm_offset);
    // allocFrame answers absent until physicalFrames has built the list, so registering it this
    // early hands out nothing.
    paging::setFrameAllocator(&pmm::allocFrame);
}

void physicalFrames(const bootfacts::BootFacts& facts) {
    pmm::init(facts.memmap);
    klog::print(msg::PMM_FREE, pmm::freeCount());
}

void bootstrapHeap() {
    if (!heap::init())
        klog::panic(msg::PANIC_BOOTSTRAP_HEAP);
    // 64 frames of 4 KiB make this 256.
    klog::print("[orik] heap: bootstrap bump online ({} KiB)\r\n", heap::capacity() / 1024);
}

void kernelAddressSpace() {
    vmm::init();
    klog::print("[orik] vmm: kernel aspace online, cr3={x} hhdm={x}\r\n",
                vmm::kernelSpace().pml4_phys, hhdm::getOffset());
}

} // namespace mmstart
