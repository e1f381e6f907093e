#include "kernel/orik/kelt/mm/mmstart.hpp"

#include "hal/mem/hhdm.hpp"
#include "hal/mem/paging.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/kelt/mm/heap.hpp"
#include "kernel/orik/kelt/mm/pmm.hpp"
#include "kernel/orik/kelt/mm/vmm.hpp"

namespace mmstart {

void directMapAndFrameSource(const bootfacts::BootFacts& facts) {
    // The offset first: everything after reaches memory through it.
    hhdm::setOffset(facts.hhdm_offset);
    paging::setFrameAllocator(&pmm::allocFrame);
}

void physicalFrames(const bootfacts::BootFacts& facts) {
    pmm::init(facts.memmap);
    klog::puts("[orik] pmm: ");
    klog::putDec(pmm::freeCount());
    klog::puts(" pages free\r\n");
}

void bootstrapHeap() {
    if (!heap::init())
        klog::panic("bootstrap heap: no contiguous region");
    klog::puts("[orik] heap: bootstrap bump online (");
    klog::putDec(heap::capacity() / 1024);
    klog::puts(" KiB)\r\n");
}

void kernelAddressSpace() {
    vmm::init();
    klog::puts("[orik] vmm: kernel aspace online, cr3=");
    klog::putHex(vmm::kernelSpace().pml4_phys);
    klog::puts(" hhdm=");
    klog::putHex(hhdm::getOffset());
    klog::puts("\r\n");
}

} // namespace mmstart
