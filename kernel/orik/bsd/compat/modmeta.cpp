#include "kernel/orik/bsd/compat/modmeta.hpp"

#include "kernel/orik/kelt/klog/klog.hpp"
#include "lib/check.hpp"
#include "lib/text.hpp"

// The linker's brackets of the two sets: kernel.ld defines them in the kernel;
// a host program gets them from its linker for sections of these names.
extern "C" {
extern char __start_set_sysinit_set[];
extern char __stop_set_sysinit_set[];
extern char __start_set_modmetadata_set[];
extern char __stop_set_modmetadata_set[];
}

namespace modmeta {

namespace {

void increment(uint64_t& counter) { KCHECK(!__builtin_add_overflow(counter, 1, &counter)); }

} // namespace

Sets linkedSets() {
    return {__start_set_sysinit_set, __stop_set_sysinit_set, __start_set_modmetadata_set,
            __stop_set_modmetadata_set};
}

void report(const Sets& sets) {
    const uint64_t sysinits = countIn<Sysinit>(sets.sysinit_start, sets.sysinit_stop);
    const uint64_t mods = countIn<ModMetadata>(sets.modmetadata_start, sets.modmetadata_stop);
    const auto* entries = static_cast<const ModMetadata* const*>(sets.modmetadata_start);

    klog::print("[orik] bsd: sysinit={} modules={}", sysinits, mods);
    uint64_t names = 0;
    uint64_t deps = 0;
    for (uint64_t i = 0; i < mods; ++i) {
        // FreeBSD's set macros never place a null entry: one would be a
        // unit built wrongly.
        KCHECK(entries[i] != nullptr);
        const ModMetadata& md = *entries[i];
        if (md.md_type == MDT_DEPEND)
            increment(deps);
        if (md.md_type != MDT_MODULE || md.md_cval == nullptr)
            continue;
        klog::puts(names == 0 ? Text(" (") : Text(", "));
        klog::puts(cstrText(md.md_cval));
        increment(names);
    }
    klog::puts(names > 0 ? Text(")\r\n") : Text("\r\n"));
    if (deps > 0)
        klog::print("[orik] bsd: module deps={}\r\n", deps);
}

void report() { report(linkedSets()); }

} // namespace modmeta
