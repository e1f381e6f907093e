// The small PC the boot manager's host tests boot on: a scripted firmware
// with a kernel whose data segment holds every request the real kernel
// places, a ramdisk, a display and ACPI, and one run of vornboot on it.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bootmgr/main.hpp"
#include "tests/bootmgr/acpi_tables.hpp"
#include "tests/bootmgr/fake_machine.hpp"
#include "tests/fakes/fake_hw.hpp"
#include "tests/support/elf_builder.hpp"
#include "tests/support/fake_firmware.hpp"
#include "tests/support/request_image.hpp"

namespace bootmgr_machine {

using request_image::KernelRequests;

constexpr uint64_t HHDM = 0xffff800000000000ull;
constexpr uint64_t KBASE = 0xffffffff80000000ull;
constexpr uint64_t ENTRY = KBASE + 0x40;
constexpr const char* KERNEL = "\\boot\\keltkrnl.elf";
constexpr const char* INITRD = "\\boot\\initrd.ustar";
constexpr const char* CONFIG = "\\boot\\vornboot.cfg";
// Where the requests sit in the loaded image: the data segment's start.
constexpr uint64_t DATA = 0x2000;

// Not an ACPI root pointer: the processor list stays the bootstrap one.
alignas(16) inline uint8_t not_acpi[64] = {};

inline std::vector<uint8_t> kernelFile(KernelRequests& k) {
    elf_builder::Layout layout;
    layout.entry = ENTRY;
    layout.segments = {{elf_builder::PT_LOAD, KBASE, 0x1800, 0x1800, 5},
                       {elf_builder::PT_LOAD, KBASE + DATA, k.image.size(), 0x3000, 6}};
    std::vector<uint8_t> file = elf_builder::build(layout);
    std::memcpy(file.data() + elf_builder::segmentOffset(layout, 1), k.image.bytes(),
                k.image.size());
    return file;
}

// Where a machine with processors keeps its ACPI tables: a fixed place, so
// the direct-map tables for them are the same on every run.
constexpr uintptr_t ACPI_TABLES = 0x30000000;

struct Machine {
    fake_fw::Firmware fw;
    KernelRequests k;
    std::unique_ptr<acpi_tables::Acpi> acpi;

    // With low_pages, memory below 1 MiB for the other processors' start page.
    explicit Machine(uint64_t low_pages = 0) : fw(16ull << 20, low_pages) {
        fake::reset();
        fake_machine::reset();
        fw.files[KERNEL].bytes = kernelFile(k);
        fw.files[INITRD].bytes = std::vector<uint8_t>(5000, 0x5A);
        fw.before = {{efi::BootServicesData, 0x100000, 16}, {efi::ACPIReclaimMemory, 0x200000, 4}};
        fw.after = {{efi::RuntimeServicesData, 0x300000, 2}};
        fw.addGop(1024, 768, 1024, 0x80000000);
        fw.config = {{efi::ACPI_20_TABLE_GUID, not_acpi}};
        fw.st.number_of_table_entries = fw.config.size();
        fw.st.configuration_table = fw.config.data();
    }
    void config(const std::string& text) {
        fw.files[CONFIG].bytes.assign(text.begin(), text.end());
    }
    // ACPI tables that list these processors by local-APIC id, in this order
    // (the bootstrap processor is 0, as the fake CPUID reports).
    void processors(const std::vector<uint32_t>& lapic_ids) {
        acpi = std::make_unique<acpi_tables::Acpi>(true, ACPI_TABLES);
        for (size_t i = 0; i < lapic_ids.size(); ++i)
            acpi->localApic(uint8_t(i), uint8_t(lapic_ids[i]), 1);
        fw.config = {{efi::ACPI_20_TABLE_GUID, acpi->base()}};
    }
};

struct Outcome {
    bool halted = false;
    bool trapped = false;                // an internal check failed
    efi::Handle chain_started = nullptr; // the chain-loaded program took over
    std::optional<handover::Plan> plan;
    std::string serial;
    uint8_t* image = nullptr; // the loaded kernel: the first block of pages
};

inline Outcome boot(Machine& m) {
    fake::hw().port_writes.clear();
    bootmgr::reset();
    fake_fw::Firmware::current = &m.fw;
    Outcome out;
    try {
        bootmgr::run(m.fw.image, &m.fw.st);
    } catch (const fake::Halted&) {
        out.halted = true;
    } catch (const fake::Trapped&) {
        out.trapped = true;
    } catch (const fake_fw::ProgramStarted& p) {
        out.chain_started = p.image;
    } catch (const fake_machine::HandedOver& h) {
        out.plan = h.plan;
    }
    out.serial = fake::hw().serial();
    if (!m.fw.page_blocks.empty())
        out.image = reinterpret_cast<uint8_t*>(m.fw.page_blocks[0].first);
    return out;
}

} // namespace bootmgr_machine
