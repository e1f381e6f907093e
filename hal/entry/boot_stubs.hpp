// The boot manager's two stubs in hal/entry, as seen from C++: handover.S,
// which moves the bootstrap processor from the firmware's tables into the
// kernel's, and ap_start.S, which brings another processor from real mode to
// its parking place. Each is copied into a page of its own; the data block
// behind its code is the record below, filled by the boot manager before the
// code runs. The offsets are boot_stubs_offsets.h's, checked here.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "boot/limine/limine.hpp"
#include "hal/entry/boot_stubs_offsets.h"

extern "C" {
extern const uint8_t vornHandoverStart[];
extern const uint8_t vornHandoverData[];
extern const uint8_t vornHandoverEnd[];

extern const uint8_t vornApStart[];
extern const uint8_t vornApProtected[]; // the far jump into 32-bit code lands here
extern const uint8_t vornApLong[];      // and the one into 64-bit code here
extern const uint8_t vornApData[];
extern const uint8_t vornApEnd[];
}

namespace boot_stubs {

// The descriptor table both stubs load: null, 16-bit code and data, 32-bit
// code and data, 64-bit code and data.
constexpr uint16_t CODE32 = STUB_SEL_CODE32;
constexpr uint16_t DATA32 = STUB_SEL_DATA32;
constexpr uint16_t KERNEL_CODE = STUB_SEL_CODE64;
constexpr uint16_t KERNEL_DATA = STUB_SEL_DATA64;
constexpr uint64_t GDT_ENTRIES = 7;
constexpr uint64_t GDT[GDT_ENTRIES] = {
    0,
    0x00009A000000FFFFull,
    0x000092000000FFFFull,
    0x00CF9A000000FFFFull,
    0x00CF92000000FFFFull,
    0x00AF9A000000FFFFull,
    0x00CF92000000FFFFull,
};
static_assert(KERNEL_DATA / 8 == GDT_ENTRIES - 1);
constexpr uint16_t GDT_LIMIT = 8 * GDT_ENTRIES - 1;

// The operands of LGDT/LIDT: a 16-bit limit followed directly by the base.
struct [[gnu::packed]] TableRegister32 {
    uint16_t limit;
    uint32_t base;
};
struct [[gnu::packed]] TableRegister64 {
    uint16_t limit;
    uint64_t base;
};
// The operand of an indirect far jump from 16- or 32-bit code.
struct FarPointer {
    uint32_t offset;
    uint16_t selector;
    uint16_t _pad;
};

struct HandoverData {
    uint64_t temp_root;  // PML4: the kernel's upper half and the stub's page
    uint64_t final_root; // the kernel's PML4
    uint64_t hhdm;
    uint64_t entry;
    uint64_t stack_top; // direct-map address, 16-byte aligned
    uint64_t efer_nxe;  // EFER.NXE when the processor has it, else 0
    uint8_t _pad0[16];
    TableRegister64 gdtr; // base: `gdt` in the direct map
    uint8_t _pad1[6];
    TableRegister64 idtr; // zero
    uint8_t _pad2[6];
    uint64_t gdt[GDT_ENTRIES];
    uint8_t _pad3[8];
};
static_assert(offsetof(HandoverData, temp_root) == HANDOVER_TEMP_ROOT);
static_assert(offsetof(HandoverData, final_root) == HANDOVER_FINAL_ROOT);
static_assert(offsetof(HandoverData, hhdm) == HANDOVER_HHDM);
static_assert(offsetof(HandoverData, entry) == HANDOVER_ENTRY);
static_assert(offsetof(HandoverData, stack_top) == HANDOVER_STACK);
static_assert(offsetof(HandoverData, efer_nxe) == HANDOVER_EFER_NXE);
static_assert(offsetof(HandoverData, gdtr) == HANDOVER_GDTR);
static_assert(offsetof(HandoverData, idtr) == HANDOVER_IDTR);
static_assert(offsetof(HandoverData, gdt) == HANDOVER_GDT);
static_assert(sizeof(HandoverData) == HANDOVER_DATA_SIZE);

struct ApData {
    uint64_t temp_root; // below 4 GiB; maps the stub's page where it lies
    uint64_t final_root;
    uint64_t hhdm;
    uint64_t efer_nxe;
    uint64_t cpu_count;
    uint64_t cpus;          // direct-map address of the protocol's list of records
    uint64_t arrived;       // processors parked so far
    FarPointer far32;       // vornApProtected, 32-bit code selector
    FarPointer far64;       // vornApLong, 64-bit code selector
    TableRegister32 gdtr32; // base: `gdt` where the page lies
    uint8_t _pad0[2];
    TableRegister64 gdtr64; // base: `gdt` in the direct map
    uint8_t _pad1[6];
    TableRegister64 idtr; // zero
    uint8_t _pad2[6];
    uint64_t gdt[GDT_ENTRIES];
    uint8_t _pad3[8];
};
static_assert(offsetof(ApData, temp_root) == AP_TEMP_ROOT);
static_assert(offsetof(ApData, final_root) == AP_FINAL_ROOT);
static_assert(offsetof(ApData, hhdm) == AP_HHDM);
static_assert(offsetof(ApData, efer_nxe) == AP_EFER_NXE);
static_assert(offsetof(ApData, cpu_count) == AP_CPU_COUNT);
static_assert(offsetof(ApData, cpus) == AP_CPUS);
static_assert(offsetof(ApData, arrived) == AP_ARRIVED);
static_assert(offsetof(ApData, far32) == AP_FAR32);
static_assert(offsetof(ApData, far64) == AP_FAR64);
static_assert(offsetof(ApData, gdtr32) == AP_GDTR32);
static_assert(offsetof(ApData, gdtr64) == AP_GDTR64);
static_assert(offsetof(ApData, idtr) == AP_IDTR);
static_assert(offsetof(ApData, gdt) == AP_GDT);
static_assert(sizeof(ApData) == AP_DATA_SIZE);

// What the start code reads of each processor's record.
static_assert(offsetof(limine::MpInfo, lapic_id) == MPINFO_LAPIC_ID);
static_assert(offsetof(limine::MpInfo, reserved) == MPINFO_STACK);
static_assert(offsetof(limine::MpInfo, goto_address) == MPINFO_GOTO_ADDRESS);

} // namespace boot_stubs
