// keltkrnl-bsd.elf: the kernel with the FreeBSD-style units of tests/kernel/bsd/units
// linked in: three modules for the linker-set report, and units that define
// the string routines, the multiprocessor globals and the system-call names
// in place of the kernel's own. Once start-up is done, says what the kernel's
// calls reached: the units' globals as the bridge filled them, and how often
// the units' string routines ran (the compiler's calls included).
#include <stdint.h>

#include "kernel/orik/kelt/kelt.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"

extern "C" {

// The call counts of tests/kernel/bsd/units/vornlibkern.c.
struct VornlibkernCalls {
    unsigned long memcpy_calls;
    unsigned long memmove_calls;
    unsigned long memset_calls;
    unsigned long memcmp_calls;
    unsigned long explicit_bzero_calls;
};
extern VornlibkernCalls vornlibkern_calls;

// tests/kernel/bsd/units/vornsmp.c's view of its globals.
int vornsmp_ncpus(void);
unsigned int vornsmp_maxid(void);

} // extern "C"

namespace {

void reportUnits() {
    const VornlibkernCalls calls = vornlibkern_calls;
    klog::print("[orik] test: bsd units mp_ncpus={} mp_maxid={}\r\n",
                static_cast<int64_t>(vornsmp_ncpus()), static_cast<uint64_t>(vornsmp_maxid()));
    klog::print(
        "[orik] test: bsd units memcpy={} memmove={} memset={} memcmp={}\r\n",
        static_cast<uint64_t>(calls.memcpy_calls), static_cast<uint64_t>(calls.memmove_calls),
        static_cast<uint64_t>(calls.memset_calls), static_cast<uint64_t>(calls.memcmp_calls));
}

} // namespace

kelt::Hooks kelt::hooks = {.after_start_up = &reportUnits};
