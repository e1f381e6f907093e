// The memory stages of start-up, in the order kmain runs them. Each prints its
// own report line; a failure stops the kernel through klog::panic.
#pragma once

#include "boot/handoff/bootfacts.hpp"

namespace mmstart {

// Direct map and frame source: the direct-map offset from the boot facts and
// pmm::allocFrame as the paging layer's frame allocator. Prints nothing.
void directMapAndFrameSource(const bootfacts::BootFacts& facts);

// Physical frames: "[orik] pmm: <free frames> pages free".
void physicalFrames(const bootfacts::BootFacts& facts);

// Bootstrap heap: "[orik] heap: bootstrap bump online (<KiB> KiB)", or panic
// "bootstrap heap: no contiguous region".
void bootstrapHeap();

// Kernel address space:
// "[orik] vmm: kernel aspace online, cr3=<root> hhdm=<direct-map offset>".
void kernelAddressSpace();

} // namespace mmstart
