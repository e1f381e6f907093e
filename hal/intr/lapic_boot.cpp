#include "hal/intr/lapic_boot.hpp"

#include "hal/cpu/msr.hpp"

namespace lapic {

namespace {

// Local vector table entries: the ones every local APIC has (timer, LINT0,
// LINT1, error), then the performance-counter, thermal and machine-check
// entries, present when the version register's highest entry number
// (bits 16..23) reaches 4, 5 and 6 (SDM vol. 3A, 11.5.1).
constexpr uint32_t LVT_ALWAYS[] = {0x320, 0x350, 0x360, 0x370};
constexpr uint32_t LVT_OPTIONAL[] = {0x340, 0x330, 0x2F0};
constexpr uint32_t FIRST_OPTIONAL_LVT = 4;

// Reads of the delivery status before a command is taken as sent.
constexpr uint64_t ICR_POLL_LIMIT = 1000000;

struct Apic {
    uint64_t page; // physical register page, identity-mapped
    bool x2;       // x2APIC mode: registers are MSRs
};

Apic apicOf(uint64_t base_msr) {
    return Apic{base_msr & BASE_PAGE_MASK, (base_msr & APIC_X2APIC_MODE) != 0};
}

void write(const Apic& a, uint32_t reg, uint32_t value) {
    if (a.x2)
        msr::wrmsr(X2APIC_MSR_BASE + reg / 16, value);
    else
        store32(a.page + reg, value);
}

uint32_t read(const Apic& a, uint32_t reg) {
    if (a.x2)
        return uint32_t(msr::rdmsr(X2APIC_MSR_BASE + reg / 16));
    return load32(a.page + reg);
}

void sendIpi(uint32_t id, uint32_t command) {
    const Apic a = apicOf(msr::rdmsr(MSR_APIC_BASE));
    if (a.x2) {
        msr::wrmsr(X2APIC_ICR, (uint64_t(id) << 32) | command);
        return;
    }
    store32(a.page + OFF_ICR_HIGH, id << 24);
    store32(a.page + OFF_ICR_LOW, command);
    for (uint64_t i = 0; i < ICR_POLL_LIMIT && (load32(a.page + OFF_ICR_LOW) & ICR_PENDING) != 0;
         ++i) {
    }
}

} // namespace

void prepareForKernel() {
    uint64_t base = msr::rdmsr(MSR_APIC_BASE);
    if ((base & APIC_GLOBAL_ENABLE) == 0) {
        base |= APIC_GLOBAL_ENABLE;
        msr::wrmsr(MSR_APIC_BASE, base);
    }
    const Apic a = apicOf(base);
    write(a, OFF_TPR, 0);
    write(a, OFF_SPURIOUS, SPURIOUS_ENABLE);
    for (uint32_t reg : LVT_ALWAYS)
        write(a, reg, LVT_MASKED);
    const uint32_t highest = (read(a, OFF_VERSION) >> 16) & 0xFF;
    for (uint32_t i = 0;
         i < sizeof LVT_OPTIONAL / sizeof LVT_OPTIONAL[0] && highest >= FIRST_OPTIONAL_LVT + i; ++i)
        write(a, LVT_OPTIONAL[i], LVT_MASKED);
}

void sendInit(uint32_t id) { sendIpi(id, ICR_INIT); }

void sendStartup(uint32_t id, uint64_t page) { sendIpi(id, ICR_STARTUP | uint32_t(page >> 12)); }

} // namespace lapic
