#include "hal/smp/mp.hpp"

#include "boot/limine/requests.hpp"
#include "hal/cpu/cpu.hpp"
#include "hal/cpu/cpuvars.hpp"
#include "hal/cpu/nx.hpp"
#include "hal/cpu/x86.hpp"
#include "hal/intr/lapic.hpp"

namespace mp {

static_assert(MAX_RELEASED + 1 <= cpuvars::MAX_CPUS, "every released processor needs a block");

namespace {

// Written by every processor that reports in (a locked add) and read by the
// bootstrap processor's wait loop.
uint32_t online = 1;
// The local APIC id of each released processor, by per-CPU slot, as the MP
// response lists it (written before the processor is released), and whether
// it has reported in (written by that processor alone). The processor does
// not read its id itself: every instruction between its release and its
// report delays the start-up.
uint32_t slot_lapic_id[cpuvars::MAX_CPUS];
bool slot_arrived[cpuvars::MAX_CPUS];

limine::MpResponse* response() { return requests::mp_request.response; }

uint32_t readOnline() { return __atomic_load_n(&online, __ATOMIC_ACQUIRE); }

} // namespace

uint64_t start() {
    limine::MpResponse* r = response();
    if (r == nullptr)
        return 1;

    // An AP's per-CPU slot counts the processors released before it, so the
    // bootstrap processor's slot 0 is never shared, whatever its list position.
    // When the bootstrap processor is not among the first eight entries, the
    // eighth would get slot 8, past the per-CPU blocks: seven is the limit.
    uint64_t released = 0;
    for (uint64_t i = 0; i < r->cpu_count && i < MAX_LISTED && released < MAX_RELEASED; ++i) {
        limine::MpInfo* info = r->cpus != nullptr ? r->cpus[i] : nullptr;
        if (info == nullptr || info->lapic_id == r->bsp_lapic_id)
            continue;
        info->extra_argument = released + 1;
        slot_lapic_id[released + 1] = info->lapic_id;
        // Writing the entry address is what starts the processor.
        __atomic_store_n(&info->goto_address, &mpApEntry, __ATOMIC_RELEASE);
        ++released;
    }

    const uint32_t expected = static_cast<uint32_t>(released + 1);
    for (uint64_t spins = 0; readOnline() < expected && spins < SPIN_LIMIT; ++spins)
        pause();
    return readOnline();
}

extern "C" void mpApEntry(limine::MpInfo* info) {
    // EFER is this processor's own: the kernel half it shares holds
    // no-execute entries (the local APIC page) when the processors have NX.
    nx::enable();
    const uint32_t slot = static_cast<uint32_t>(info->extra_argument);
    cpu::initPerCpu(slot);
    lapic::enableGlobal();
    lapic::enableLocal();
    __atomic_store_n(&slot_arrived[slot], true, __ATOMIC_RELEASE);
    reportOnline();
    x86::haltForever();
}

uint64_t reportedCpuCount() {
    limine::MpResponse* r = response();
    return r == nullptr ? 1 : r->cpu_count;
}

uint32_t bspLapicId() {
    limine::MpResponse* r = response();
    return r == nullptr ? 0 : r->bsp_lapic_id;
}

void reportOnline() { __atomic_fetch_add(&online, 1, __ATOMIC_RELEASE); }

uint64_t onlineCount() { return readOnline(); }

std::optional<uint32_t> lapicIdOf(uint32_t slot) {
    if (slot == 0)
        return lapic::id();
    if (slot >= cpuvars::MAX_CPUS || !__atomic_load_n(&slot_arrived[slot], __ATOMIC_ACQUIRE))
        return std::nullopt;
    return slot_lapic_id[slot];
}

#if VORN_HOST
void reset() {
    online = 1;
    for (bool& arrived : slot_arrived)
        arrived = false;
}
#endif

} // namespace mp
