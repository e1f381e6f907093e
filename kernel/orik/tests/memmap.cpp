// keltkrnl-memmap.elf: the memory map as received, right after the boot-facts
// report, so a boot test can work out what the frame allocator must hold.
#include "kernel/orik/kelt/kelt.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"

namespace {

void reportMemmap(const bootfacts::BootFacts& facts) {
    for (const auto& r : facts.memmap) {
        klog::print("[orik] test: region base={x} len={x} kind={}\r\n", r.base, r.len,
                    static_cast<uint64_t>(r.kind));
    }
}

} // namespace

kelt::Hooks kelt::hooks = {.after_boot_facts = &reportMemmap};
