#include "hal/intr/lapic.hpp"

#include "hal/cpu/msr.hpp"
#include "hal/cpu/x86.hpp"
#include "hal/mem/mmio.hpp"
#include "lib/check.hpp"
#include "lib/logsink.hpp"
#include "messages.hpp"

namespace lapic {

namespace {

// 0 until init maps the page.
uint64_t base_virt = 0;

// wr's check, for sendEoi: called in tail position, so that the end of an
// interrupt needs no stack frame of its own.
[[gnu::noinline, gnu::cold]] void checkMapped() { KCHECK(base_virt != 0); }

} // namespace

void reset() { base_virt = 0; }

uint64_t baseVirt() { return base_virt; }

uint32_t rd(uint32_t off) {
    KCHECK(base_virt != 0 && off < REGISTER_PAGE_BYTES && off % 4 == 0);
    return load32(base_virt + off);
}

void wr(uint32_t off, uint32_t value) {
    KCHECK(base_virt != 0 && off < REGISTER_PAGE_BYTES && off % 4 == 0);
    store32(base_virt + off, value);
}

std::optional<Info> init(uint64_t root_phys) {
    const uint64_t base_msr = msr::rdmsr(MSR_APIC_BASE);
    // The register base is taken from the low half only.
    const uint64_t phys = base_msr & BASE_PAGE_MASK;
    enableGlobal();
    const std::optional<uint64_t> virt = mmio::map(root_phys, phys, REGISTER_PAGE_BYTES);
    if (!virt)
        return std::nullopt;
    // Stored before enableLocal and id, whose register accesses check it; a failed map leaves the
    // old value.
    base_virt = *virt;
    enableLocal();
    return Info{phys, base_virt, id()};
}

bool present() { return (x86::cpuid(LEAF_FEATURES, 0).edx & FEATURES_EDX_APIC) != 0; }

Info startStage(uint64_t root_phys) {
    // Without an APIC the base MSR reads 0 and the "register page" would be
    // RAM page 0: the timer would never tick, and start-up would hang
    // without a word.
    if (!present())
        logsink::panic(msg::PANIC_LAPIC_MISSING);
    const std::optional<Info> info = init(root_phys);
    if (!info)
        logsink::panic(msg::PANIC_LAPIC_MMIO);
    logsink::print("[orik] lapic: online @ phys={x} virt={x} id={}\r\n", info->phys, info->virt,
                   info->id);
    return *info;
}

void enableGlobal() {
    const uint64_t base_msr = msr::rdmsr(MSR_APIC_BASE);
    // For example, 0xFEE00C00 is written back as 0xFEE00000, then as 0xFEE00800.
    if (base_msr & APIC_X2APIC_MODE)
        msr::wrmsr(MSR_APIC_BASE, base_msr & ~(APIC_GLOBAL_ENABLE | APIC_X2APIC_MODE));
    msr::wrmsr(MSR_APIC_BASE, (base_msr & ~APIC_X2APIC_MODE) | APIC_GLOBAL_ENABLE);
}

void enableLocal() { wr(OFF_SPURIOUS, SPURIOUS_ENABLE); }

// In xAPIC mode the ID fills bits 24 to 31: 0x03000000 gives 3.
uint8_t id() { return static_cast<uint8_t>(rd(OFF_ID) >> 24); }

void sendEoi() {
    static_assert(OFF_EOI < REGISTER_PAGE_BYTES && OFF_EOI % 4 == 0);
    if (base_virt == 0) [[unlikely]]
        return checkMapped();
    store32(base_virt + OFF_EOI, 0);
}

void startCounting(uint32_t count) {
    wr(OFF_TIMER_DIV, TIMER_DIV);
    wr(OFF_TIMER_LVT, LVT_CALIBRATE);
    // Writing the initial count starts the countdown, so the divider and LVT entry go first.
    wr(OFF_TIMER_INIT, count);
}

uint32_t timerCurrent() { return rd(OFF_TIMER_CUR); }

void startPeriodic(uint32_t count) {
    wr(OFF_TIMER_DIV, TIMER_DIV);
    wr(OFF_TIMER_LVT, LVT_TICK);
    wr(OFF_TIMER_INIT, count);
}

} // namespace lapic
