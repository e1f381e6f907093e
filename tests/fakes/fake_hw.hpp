// Host stand-ins for hal/'s privileged one-liners. They record what the code
// under test asked of the hardware; `hlt` and the jump to the kernel throw, so
// a test sees a stop as an exception instead of a hung process.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hal/cpu/frame.hpp"
#include "hal/cpu/x86.hpp"
#include "hal/cpu/x86_tables.hpp"

namespace fake {

struct Halted {};

// A failed internal consistency check (check::fail).
struct Trapped {};

// UD2 with no exception entry installed.
struct InvalidOpcode {};

// INT3 with no exception entry installed.
struct Breakpoint {};

// SYSCALL with no system-call entry installed.
struct NoSyscallEntry {};

// A GS-relative load while the GS base is 0.
struct GsFault {};

struct EnteredKernel {
    uint64_t root, entry, arg;
};

// cpuResumeAndIret never returns: on the host it throws this, carrying the
// frame it was asked to resume.
struct Resumed {
    uint64_t* frame;
};

// A software interrupt with no interrupt entry installed.
struct NoInterruptEntry {};

// FXSAVE/FXRSTOR of an area that is not 16-byte aligned, or a write to a
// model-specific register that the processor refuses.
struct GeneralProtection {};

// One FXSAVE or FXRSTOR, in order.
struct FxOp {
    enum Kind { save, restore } kind;
    const uint8_t* area;
};

struct Hardware {
    std::vector<std::pair<uint16_t, uint8_t>> port_writes;
    // Called after each port write is logged, when set: lets a test look at
    // the system at the moment a byte goes out.
    std::function<void(uint16_t port, uint8_t value)> on_port_write;
    uint64_t lsr_reads = 0;
    // What the line-status register reads as; 0x20 = transmitter ready. The
    // data-ready bit is added while bytes are scripted for the data register
    // (port_script[COM1]): the bytes the UART has received.
    uint8_t lsr_value = 0x20;
    bool interrupts_enabled = true;
    uint64_t cr3 = 0;
    uint64_t halts = 0;
    uint64_t traps = 0;
    // Model-specific registers by index; unwritten ones read 0.
    std::map<uint32_t, uint64_t> msrs;
    std::vector<std::pair<uint32_t, uint64_t>> msr_writes;
    // Bits of a register that do not latch: they read 0 whatever was written.
    std::map<uint32_t, uint64_t> msr_dead_bits;
    x86::CpuidResult cpuid_leaf0{0xB, 0, 0, 0};
    // Leaf 1: EDX bit 9, a local APIC, as every processor the kernel runs on.
    x86::CpuidResult cpuid_leaf1{0, 0, 0, 1u << 9};
    x86::CpuidResult cpuid_leafB{0, 0, 0, 0};
    // Extended leaves 0x80000000 (EAX: the highest extended leaf) and
    // 0x80000001 (EDX bit 20: no-execute); other leaves read 0.
    x86::CpuidResult cpuid_ext0{0, 0, 0, 0};
    x86::CpuidResult cpuid_ext1{0, 0, 0, 0};
    // Descriptor-table registers and segment loads: cpuLoadSegments records
    // the GDTR image, selectors and TR it loaded and zeroes the GS base, as
    // loading GS may; sgdt reads gdtr back.
    std::array<uint8_t, 10> gdtr{};
    std::array<uint8_t, 10> idtr{};
    uint64_t gdt_loads = 0;
    uint64_t idt_loads = 0;
    uint16_t cs = 0, ds = 0, es = 0, ss = 0, fs = 0, gs = 0, tr = 0;
    uint64_t cr2 = 0;
    // ud2 raises vector 6 through this entry with a synthetic ring-0 frame
    // whose RIP is ud2_rip, and keeps the RIP the frame holds afterwards;
    // int3 raises vector 3 the same way, the RIP being the one after it.
    std::function<void(Frame*)> exception_entry;
    uint64_t ud2_rip = 0xffffffff80001000ull;
    uint64_t ud2_resume_rip = 0;
    uint64_t int3_rip = 0xffffffff80001800ull;

    // SYSCALL enters here (the entry stub, as LSTAR would point to it);
    // usually kernelSyscallTrap, which a kernel-mode SYSCALL reaches.
    std::function<void()> syscall_entry;
    uint64_t syscalls = 0;

    // Scripted answers for port reads, consumed front first; a port whose
    // script is empty reads 0xFF (the line-status register keeps lsr_value).
    std::map<uint16_t, std::deque<uint8_t>> port_script;
    // Every port read, in order (the line-status register included).
    std::vector<uint16_t> port_reads;

    // 32-bit device registers by virtual address (the local APIC page);
    // unwritten ones read 0. Writes are also logged in order.
    std::map<uint64_t, uint32_t> mmio32;
    std::vector<std::pair<uint64_t, uint32_t>> mmio_writes;

    // The time-stamp counter: each read returns tsc, then advances it by tsc_step.
    uint64_t tsc = 0;
    uint64_t tsc_step = 0;

    // Every CR3 load, in order (cr3 keeps the last).
    std::vector<uint64_t> cr3_writes;

    // INT 0x30 enters here with a synthetic ring-0 frame (vector 48, RIP
    // int_rip); usually cpuExcHandler. When the handler resumes that same
    // frame through cpuResumeAndIret, the INT returns to its caller.
    std::function<void(Frame*)> interrupt_entry;
    uint64_t int_rip = 0xffffffff80002000ull;
    uint64_t soft_ints = 0;
    // Every frame cpuResumeAndIret was given, in order.
    std::vector<uint64_t*> resumes;

    // The live x87/SSE register image FXSAVE copies out and FXRSTOR replaces.
    std::array<uint8_t, x86::FX_AREA_BYTES> fx_live{};
    std::vector<FxOp> fx_ops;

    // The screen console's pixels: console::reach gives this buffer's start
    // for any address when it is not empty, and no console when it is.
    std::vector<uint8_t> framebuffer;

    // Bytes written to the COM1 data register while the divisor latch was off.
    std::string serial() const;
};

// The one fake machine.
Hardware& hw();
// Back to a fresh machine with nothing recorded (before each test).
void reset();

} // namespace fake
