// The small PC the loader's host tests boot on: a scripted firmware with a
// kernel, a ramdisk, a display and ACPI, and one run of the loader on it.
#pragma once

#include <cstdint>
#include <string>

#include "loader/main.hpp"
#include "tests/fakes/fake_hw.hpp"
#include "tests/support/elf_builder.hpp"
#include "tests/support/fake_firmware.hpp"
#include "tests/support/hex.hpp"

namespace loader_machine {

constexpr uint64_t HHDM = 0xffff800000000000ull;
constexpr uint64_t KBASE = 0xffffffff80000000ull;
constexpr uint64_t FB = 0x80000000;
constexpr uint64_t RSDP = 0x3fe7e014;
constexpr const char* KERNEL = "\\boot\\keltkrnl.elf";
constexpr const char* INITRD = "\\boot\\initrd.ustar";

using hexfmt::hexShort;

// How a boot through the fake ended.
struct Outcome {
    bool halted = false;
    bool trapped = false;
    bool entered = false;
    fake::EnteredKernel jump{};
    std::string serial;
};

// Clears the recorded port writes and the loader's state, then runs the
// loader. The rest of the fake hardware (cpuid, line status) is the caller's.
inline Outcome boot(fake_fw::Firmware& fw) {
    fake::hw().port_writes.clear();
    loader::reset();
    fake_fw::Firmware::current = &fw;
    Outcome out;
    try {
        loader::run(fw.image, &fw.st);
    } catch (const fake::Halted&) {
        out.halted = true;
    } catch (const fake::Trapped&) {
        out.trapped = true;
    } catch (const fake::EnteredKernel& jump) {
        out.entered = true;
        out.jump = jump;
    }
    out.serial = fake::hw().serial();
    return out;
}

// A small PC: some firmware ranges below the arena, the arena (free memory
// and what the loader takes from it), runtime data and an I/O APIC above,
// a 1024 x 768 display and an ACPI 2.0 table.
struct Machine {
    fake_fw::Firmware fw;
    Machine() {
        fake::reset();
        fw.files[KERNEL].bytes = elf_builder::build(elf_builder::smallKernel());
        std::vector<uint8_t> initrd(3000);
        for (size_t i = 0; i < initrd.size(); ++i)
            initrd[i] = uint8_t(i);
        fw.files[INITRD].bytes = initrd;
        fw.before = {{efi::BootServicesData, 0x100000, 16}, {efi::ACPIReclaimMemory, 0x200000, 4}};
        fw.after = {{efi::RuntimeServicesData, 0x300000, 2}, {efi::MemoryMappedIO, 0xfec00000, 1}};
        fw.addGop(1024, 768, 1024, FB);
        fw.config = {{efi::ACPI_10_TABLE_GUID, reinterpret_cast<void*>(0xf0000)},
                     {efi::ACPI_20_TABLE_GUID, reinterpret_cast<void*>(RSDP)}};
        fw.st.number_of_table_entries = fw.config.size();
        fw.st.configuration_table = fw.config.data();
    }
};

} // namespace loader_machine
