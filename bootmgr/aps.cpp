#include "bootmgr/aps.hpp"

#include "bootmgr/ap_data.hpp"
#include "bootmgr/handover.hpp"
#include "hal/console/uart16550.hpp"
#include "hal/cpu/msr.hpp"

namespace aps {

namespace {

// Local APIC (Intel SDM vol. 3A, chapter 11): the interrupt command register
// in the memory-mapped and in the x2APIC (MSR) form.
constexpr uint64_t APIC_BASE_MASK = 0xFFFFF000;
constexpr uint64_t APIC_X2_ENABLE = 1ull << 10;
constexpr uint64_t ICR_LOW = 0x300;
constexpr uint64_t ICR_HIGH = 0x310;
constexpr uint32_t X2APIC_ICR = 0x830;
constexpr uint32_t ICR_PENDING = 1u << 12;
constexpr uint32_t IPI_INIT = 0x4500;    // INIT, level assert
constexpr uint32_t IPI_STARTUP = 0x4600; // start-up; the low byte is the page number
constexpr uint64_t APIC_GLOBAL_ENABLE = 1ull << 11;
constexpr uint32_t LVT_MASKED = 1u << 16;
constexpr uint32_t SVR_ENABLED = 0x1FF;
// Register offsets of the memory-mapped form; the x2APIC MSR is 0x800 + offset / 16.
constexpr uint64_t REG_TPR = 0x80;
constexpr uint64_t REG_SVR = 0xF0;
constexpr uint64_t REG_VERSION = 0x30;
// Local vector table entries, the ones every local APIC has first; then the
// performance counter, thermal and machine-check entries, present when the
// version register's highest entry number reaches 4, 5 and 6.
constexpr uint64_t LVT_ALWAYS[] = {0x320, 0x350, 0x360, 0x370};
constexpr uint64_t LVT_OPTIONAL[] = {0x340, 0x330, 0x2F0};

// The 8254 timer's channel 2, gated through port 0x61 and read back there
// (bit 5 goes high at the end of the count): a delay that needs no firmware.
constexpr uint16_t PIT_CH2 = 0x42;
constexpr uint16_t PIT_MODE = 0x43;
constexpr uint16_t PIT_GATE = 0x61;
constexpr uint64_t PIT_HZ = 1193182;
constexpr uint64_t PIT_MAX_US = 50000;
// Reads of port 0x61 before a delay is given up (no timer there).
constexpr uint64_t PIT_POLL_LIMIT = 100000000;

constexpr uint64_t INIT_WAIT_US = 10000;
constexpr uint64_t STARTUP_WAIT_US = 200;
// How long one processor may take to park.
constexpr uint64_t PARK_WAIT_STEPS = 1000;
constexpr uint64_t PARK_STEP_US = 100;

void delayUs(uint64_t us) {
    while (us > 0) {
        uint64_t chunk = us < PIT_MAX_US ? us : PIT_MAX_US;
        uint64_t count = chunk * PIT_HZ / 1000000;
        if (count == 0)
            count = 1;
        uint8_t gate = uart16550::in8(PIT_GATE) & 0xFC; // speaker off, gate low
        uart16550::out8(PIT_GATE, gate);
        uart16550::out8(PIT_MODE, 0xB0); // channel 2, low then high byte, mode 0
        uart16550::out8(PIT_CH2, uint8_t(count));
        uart16550::out8(PIT_CH2, uint8_t(count >> 8));
        uart16550::out8(PIT_GATE, gate | 1);
        for (uint64_t i = 0; i < PIT_POLL_LIMIT && (uart16550::in8(PIT_GATE) & 0x20) == 0; ++i) {
        }
        us -= chunk;
    }
}

void sendIpi(uint32_t lapic_id, uint32_t command) {
    uint64_t base = msr::rdmsr(msr::APIC_BASE);
    if ((base & APIC_X2_ENABLE) != 0) {
        msr::wrmsr(X2APIC_ICR, (uint64_t(lapic_id) << 32) | command);
        return;
    }
    auto* apic = reinterpret_cast<volatile uint32_t*>(base & APIC_BASE_MASK);
    apic[ICR_HIGH / 4] = lapic_id << 24;
    apic[ICR_LOW / 4] = command;
    for (uint64_t i = 0; i < 1000000 && (apic[ICR_LOW / 4] & ICR_PENDING) != 0; ++i) {
    }
}

void writeApic(uint64_t base, bool x2, uint64_t reg, uint32_t value) {
    if (x2)
        msr::wrmsr(uint32_t(0x800 + reg / 16), value);
    else
        reinterpret_cast<volatile uint32_t*>(base & APIC_BASE_MASK)[reg / 4] = value;
}

uint32_t readApic(uint64_t base, bool x2, uint64_t reg) {
    if (x2)
        return uint32_t(msr::rdmsr(uint32_t(0x800 + reg / 16)));
    return reinterpret_cast<volatile uint32_t*>(base & APIC_BASE_MASK)[reg / 4];
}

volatile uint64_t* arrivedCounter(const Plan& plan) {
    auto* page = reinterpret_cast<uint8_t*>(plan.page);
    return reinterpret_cast<volatile uint64_t*>(page + (vornApData - vornApStart) + data::ARRIVED);
}

} // namespace

uint64_t codeSize() { return uint64_t(vornApEnd - vornApStart); }

void initLocalApic() {
    uint64_t base = msr::rdmsr(msr::APIC_BASE);
    if ((base & APIC_GLOBAL_ENABLE) == 0) {
        base |= APIC_GLOBAL_ENABLE;
        msr::wrmsr(msr::APIC_BASE, base);
    }
    bool x2 = (base & APIC_X2_ENABLE) != 0;
    writeApic(base, x2, REG_TPR, 0);
    writeApic(base, x2, REG_SVR, SVR_ENABLED);
    for (uint64_t reg : LVT_ALWAYS)
        writeApic(base, x2, reg, LVT_MASKED);
    uint32_t highest = (readApic(base, x2, REG_VERSION) >> 16) & 0xFF;
    for (uint64_t i = 0; i < 3 && highest >= 4 + i; ++i)
        writeApic(base, x2, LVT_OPTIONAL[i], LVT_MASKED);
}

void install(const Plan& plan) {
    auto* page = reinterpret_cast<uint8_t*>(plan.page);
    __builtin_memcpy(page, vornApStart, codeSize());
    uint64_t data_offset = uint64_t(vornApData - vornApStart);
    uint8_t* d = page + data_offset;
    auto put = [&](uint64_t off, const void* v, uint64_t n) { __builtin_memcpy(d + off, v, n); };
    auto put64 = [&](uint64_t off, uint64_t v) { put(off, &v, 8); };
    put64(data::TEMP_ROOT, plan.temp_root);
    put64(data::FINAL_ROOT, plan.final_root);
    put64(data::HHDM, plan.hhdm);
    put64(data::EFER_NXE, plan.efer_nxe);
    put64(data::CPU_COUNT, plan.cpu_count);
    put64(data::CPUS, plan.cpus_virt);
    put64(data::ARRIVED, 0);
    for (uint64_t i = 0; i < handover::GDT_ENTRIES; ++i)
        put64(data::GDT + 8 * i, handover::GDT[i]);

    auto far = [&](uint64_t off, const uint8_t* target, uint16_t selector) {
        auto offset = uint32_t(plan.page + uint64_t(target - vornApStart));
        put(off, &offset, 4);
        put(off + 4, &selector, 2);
    };
    far(data::FAR32, vornApProtected, 0x18);
    far(data::FAR64, vornApLong, handover::KERNEL_CODE);

    auto limit = uint16_t(8 * handover::GDT_ENTRIES - 1);
    auto gdt32 = uint32_t(plan.page + data_offset + data::GDT);
    uint64_t gdt64 = plan.hhdm + plan.page + data_offset + data::GDT;
    put(data::GDTR32, &limit, 2);
    put(data::GDTR32 + 2, &gdt32, 4);
    put(data::GDTR64, &limit, 2);
    put(data::GDTR64 + 2, &gdt64, 8);
    __builtin_memset(d + data::IDTR, 0, 10);
}

uint64_t startAll(const Plan& plan, limine::MpInfo* const* cpus, uint32_t bsp_lapic_id) {
    volatile uint64_t* arrived = arrivedCounter(plan);
    auto vector = uint32_t(plan.page >> 12);
    for (uint64_t i = 0; i < plan.cpu_count; ++i) {
        uint32_t id = cpus[i]->lapic_id;
        if (id == bsp_lapic_id)
            continue;
        uint64_t before = *arrived;
        sendIpi(id, IPI_INIT);
        delayUs(INIT_WAIT_US);
        sendIpi(id, IPI_STARTUP | vector);
        delayUs(STARTUP_WAIT_US);
        if (*arrived == before)
            sendIpi(id, IPI_STARTUP | vector);
        for (uint64_t step = 0; step < PARK_WAIT_STEPS && *arrived == before; ++step)
            delayUs(PARK_STEP_US);
    }
    return *arrived;
}

} // namespace aps
