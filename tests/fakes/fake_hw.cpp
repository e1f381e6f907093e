#include "tests/fakes/fake_hw.hpp"

#include <cstring>

#include "hal/console/uart16550.hpp"
#include "hal/cpu/msr.hpp"
#include "hal/cpu/x86_tables.hpp"
#include "hal/entry/cpu_offsets.h"
#include "hal/entry/entry.hpp"
#include "hal/input/input.hpp"
#include "hal/intr/lapic.hpp"
#include "hal/time/tsc.hpp"
#include "kernel/orik/kelt/console/console.hpp"

namespace fake {

namespace {

Hardware the_hw;

// What the machine holds under `key`: zero where nothing was ever stored.
template <class Map>
typename Map::mapped_type stored(const Map& m, typename Map::key_type key) {
    const auto it = m.find(key);
    return it == m.end() ? 0 : it->second;
}

} // namespace

Hardware& hw() { return the_hw; }
void reset() { the_hw = Hardware{}; }

std::string Hardware::serial() const {
    std::string out;
    bool dlab = false;
    for (auto [port, value] : port_writes) {
        if (port == uart16550::COM1 + uart16550::REG_LCR)
            dlab = (value & 0x80) != 0;
        else if (port == uart16550::COM1 && !dlab)
            out.push_back(static_cast<char>(value));
    }
    return out;
}

} // namespace fake

namespace x86 {

void out8(uint16_t port, uint8_t value) {
    fake::hw().port_writes.emplace_back(port, value);
    if (fake::hw().on_port_write)
        fake::hw().on_port_write(port, value);
}

uint8_t in8(uint16_t port) {
    fake::hw().port_reads.push_back(port);
    auto script = fake::hw().port_script.find(port);
    if (script != fake::hw().port_script.end() && !script->second.empty()) {
        const uint8_t v = script->second.front();
        script->second.pop_front();
        return v;
    }
    if (port == uart16550::COM1 + uart16550::REG_LSR) {
        ++fake::hw().lsr_reads;
        // A received byte waits while the data register has one scripted.
        const auto received = fake::hw().port_script.find(uart16550::COM1 + uart16550::REG_DATA);
        const bool waiting = received != fake::hw().port_script.end() && !received->second.empty();
        return fake::hw().lsr_value | (waiting ? uart16550::LSR_DR : 0);
    }
    return 0xFF;
}

} // namespace x86

namespace input {

// The two status reads the kernel makes inline, through the fake ports.
uint16_t readStatus() {
    const uint16_t keyboard = x86::in8(ps2kbd::PORT_STATUS);
    return static_cast<uint16_t>(keyboard << 8 | x86::in8(uart16550::COM1 + uart16550::REG_LSR));
}

} // namespace input

// The stub block exists only in the kernel; on the host the tests fill this
// table with the addresses they want the IDT built from.
extern "C" uint64_t excDispatchTable[entry::VECTORS] = {};

namespace check {

void fail() {
    ++fake::hw().traps;
    throw fake::Trapped{};
}

} // namespace check

namespace x86 {

void cli() { fake::hw().interrupts_enabled = false; }
void sti() { fake::hw().interrupts_enabled = true; }
bool interruptsEnabled() { return fake::hw().interrupts_enabled; }
void hlt() {
    ++fake::hw().halts;
    throw fake::Halted{};
}
uint64_t readCr3() { return fake::hw().cr3; }
void writeCr3(uint64_t value) {
    fake::hw().cr3 = value;
    fake::hw().cr3_writes.push_back(value);
}

CpuidResult cpuid(uint32_t leaf, uint32_t) {
    switch (leaf) {
    case 0:
        return fake::hw().cpuid_leaf0;
    case 1:
        return fake::hw().cpuid_leaf1;
    case 0xB:
        return fake::hw().cpuid_leafB;
    case 0x80000000:
        return fake::hw().cpuid_ext0;
    case 0x80000001:
        return fake::hw().cpuid_ext1;
    default:
        return {};
    }
}

void enterKernel(uint64_t root, uint64_t entry, uint64_t arg) {
    fake::hw().cr3 = root;
    throw fake::EnteredKernel{root, entry, arg};
}

} // namespace x86

namespace msr {

uint64_t rdmsr(uint32_t index) { return fake::stored(fake::hw().msrs, index); }

void wrmsr(uint32_t index, uint64_t value) {
    // IA32_APIC_BASE refuses what the processor refuses (SDM vol. 3A,
    // 11.12.5): x2APIC straight to xAPIC, and x2APIC mode without the enable.
    if (index == lapic::MSR_APIC_BASE) {
        constexpr uint64_t EN = lapic::APIC_GLOBAL_ENABLE, EXTD = lapic::APIC_X2APIC_MODE;
        const uint64_t old = rdmsr(index);
        if ((value & (EN | EXTD)) == EXTD ||
            ((old & (EN | EXTD)) == (EN | EXTD) && (value & (EN | EXTD)) == EN))
            throw fake::GeneralProtection{};
    }
    fake::hw().msrs[index] = value & ~fake::stored(fake::hw().msr_dead_bits, index);
    fake::hw().msr_writes.emplace_back(index, value);
}

} // namespace msr

namespace lapic {

uint32_t load32(uint64_t addr) { return fake::stored(fake::hw().mmio32, addr); }

void store32(uint64_t addr, uint32_t value) {
    fake::hw().mmio32[addr] = value;
    fake::hw().mmio_writes.emplace_back(addr, value);
}

} // namespace lapic

namespace tsc {

uint64_t read() {
    const uint64_t v = fake::hw().tsc;
    fake::hw().tsc += fake::hw().tsc_step;
    return v;
}

} // namespace tsc

namespace x86 {

namespace {

// The frame the processor and the entry stub build for an exception or
// interrupt taken in ring 0 at `rip`: general registers 0, kernel selectors.
void ring0Frame(uint64_t (&words)[frame::SAVED_WORDS], uint64_t vector, uint64_t rip) {
    for (uint64_t& w : words)
        w = 0;
    words[frame::SLOT_VECTOR] = vector;
    words[frame::SLOT_HW + 0] = rip;
    words[frame::SLOT_HW + 1] = GDT_SEL_KCODE;
    words[frame::SLOT_HW + 2] = 0x2;
    words[frame::SLOT_HW + 3] = 0xffffffff80100000ull;
    words[frame::SLOT_HW + 4] = GDT_SEL_KDATA;
}

// Takes exception `vector` at `rip` through exception_entry (Missing when
// there is none); the RIP the handler left in the frame.
template <typename Missing>
uint64_t raiseException(uint64_t vector, uint64_t rip) {
    auto& hw = fake::hw();
    if (!hw.exception_entry)
        throw Missing{};
    uint64_t words[frame::SAVED_WORDS];
    ring0Frame(words, vector, rip);
    hw.exception_entry(reinterpret_cast<Frame*>(words));
    return words[frame::SLOT_HW];
}

} // namespace

void lidt(const uint8_t* image) {
    std::memcpy(fake::hw().idtr.data(), image, fake::hw().idtr.size());
    ++fake::hw().idt_loads;
}

void sgdt(uint8_t* image) { std::memcpy(image, fake::hw().gdtr.data(), fake::hw().gdtr.size()); }

uint64_t readCr2() { return fake::hw().cr2; }

void ud2() {
    fake::hw().ud2_resume_rip = raiseException<fake::InvalidOpcode>(6, fake::hw().ud2_rip);
}

void int3() { raiseException<fake::Breakpoint>(3, fake::hw().int3_rip); }

void syscall() {
    auto& hw = fake::hw();
    ++hw.syscalls;
    if (!hw.syscall_entry)
        throw fake::NoSyscallEntry{};
    hw.syscall_entry();
}

uint32_t readGs32(uint32_t offset) {
    uint64_t base = msr::rdmsr(msr::GS_BASE);
    if (base == 0)
        throw fake::GsFault{};
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const void*>(base + offset), sizeof v);
    return v;
}

void int0x30() {
    auto& hw = fake::hw();
    if (!hw.interrupt_entry)
        throw fake::NoInterruptEntry{};
    ++hw.soft_ints;
    uint64_t words[frame::SAVED_WORDS];
    ring0Frame(words, 0x30, hw.int_rip);
    try {
        hw.interrupt_entry(reinterpret_cast<Frame*>(words));
    } catch (const fake::Resumed& r) {
        if (r.frame != words)
            throw;
    }
}

namespace {
void checkFxArea(const uint8_t* area) {
    if (reinterpret_cast<uintptr_t>(area) % FX_AREA_ALIGN != 0)
        throw fake::GeneralProtection{};
}
} // namespace

void fxsave(uint8_t* area) {
    checkFxArea(area);
    std::memcpy(area, fake::hw().fx_live.data(), FX_AREA_BYTES);
    fake::hw().fx_ops.push_back({fake::FxOp::save, area});
}

void fxrstor(const uint8_t* area) {
    checkFxArea(area);
    std::memcpy(fake::hw().fx_live.data(), area, FX_AREA_BYTES);
    fake::hw().fx_ops.push_back({fake::FxOp::restore, area});
}

} // namespace x86

extern "C" void cpuResumeAndIret(uint64_t* frame) {
    fake::hw().resumes.push_back(frame);
    throw fake::Resumed{frame};
}

// The system-call entry stub exists only in the kernel; on the host this
// stand-in gives gate.init an address to program.
extern "C" void syscallEntry() {}

extern "C" void cpuLoadSegments(const uint8_t* gdtr, uint16_t tss_selector) {
    auto& hw = fake::hw();
    std::memcpy(hw.gdtr.data(), gdtr, hw.gdtr.size());
    ++hw.gdt_loads;
    hw.cs = GDT_SEL_KCODE;
    hw.ds = hw.es = hw.ss = GDT_SEL_KDATA;
    hw.fs = hw.gs = GDT_SEL_NULL;
    hw.msrs[msr::GS_BASE] = 0;
    hw.tr = tss_selector;
}

namespace console {

uint8_t* reach(const loader_abi::Framebuffer&) {
    auto& pixels = fake::hw().framebuffer;
    return pixels.empty() ? nullptr : pixels.data();
}

} // namespace console
