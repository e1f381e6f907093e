/*
 * Lists the ramdisk once and logs a line for each package found.
 */
#include "kernel/orik/kelt/pkg/vnx_report.hpp"

#include "kernel/orik/kelt/fs/ustar.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/kelt/pkg/vnx.hpp"

namespace vnx {

Status reportPackages(Text archive) {
    ustar::Entry entries[ustar::MAX_LIST];
    const auto listed = ustar::list(archive, entries);
    if (!listed.ok())
        return listed.error();
    for (uint64_t i = 0; i < listed.value(); ++i) {
        const ustar::Entry& e = entries[i];
        if (!isPackageName(e.name))
            continue;
        klog::puts("[orik] ");
        // The result is dropped because describe() writes its text in both cases, and the line end
        // has to follow either one.
        vnx::describe(e.name, e.data, &klog::puts);
        klog::puts("\r\n");
    }
    return {};
}

} // namespace vnx
