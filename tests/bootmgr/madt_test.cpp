/*
 * Checks the processor list that madt::listCpus reads out of ACPI tables built in memory. Each
 * test fills an Acpi with entries or spoils it, then passes the RSDP's address through list(),
 * which trims the buffer to the returned count. A spoilt table gives a shorter or empty list, not
 * an error.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bootmgr/madt.hpp"
#include "tests/bootmgr/acpi_tables.hpp"

namespace {

using acpi_tables::Acpi;

std::vector<madt::Cpu> list(Acpi& a, uint64_t max = 64) {
    std::vector<madt::Cpu> out(max);
    out.resize(madt::listCpus(a.addr(Acpi::RSDP), out.data(), max));
    return out;
}

TEST(Madt, ListsEnabledProcessorsOfBothEntryKindsInTableOrder) {
    for (bool xsdt : {true, false}) {
        Acpi a(xsdt);
        a.localApic(0, 0, 1);
        a.other(1, 12);       // an I/O APIC
        a.localApic(1, 4, 0); // disabled
        a.localApic(2, 2, 1);
        // The second argument is the enabled flag, the last the processor id: 300 is listed as
        // processor 9, 301 is left out.
        a.x2apic(300, 1, 9);
        a.x2apic(301, 0, 10);
        auto cpus = list(a);
        ASSERT_EQ(cpus.size(), 3u) << xsdt;
        EXPECT_EQ(cpus[0].lapic_id, 0u);
        EXPECT_EQ(cpus[1].lapic_id, 2u);
        EXPECT_EQ(cpus[1].processor_id, 2u);
        EXPECT_EQ(cpus[2].lapic_id, 300u);
        EXPECT_EQ(cpus[2].processor_id, 9u);
    }
}

TEST(Madt, StopsAtTheLimitAndAtABrokenEntry) {
    Acpi a;
    for (uint8_t i = 0; i < 5; ++i)
        a.localApic(i, i, 1);
    EXPECT_EQ(list(a, 3).size(), 3u);

    Acpi b;
    b.localApic(0, 0, 1);
    b.other(1, 0, 8); // a zero-length entry would loop for ever
    b.localApic(1, 1, 1);
    // The first processor stays listed; the one behind the broken entry is not reached.
    EXPECT_EQ(list(b).size(), 1u);
}

TEST(Madt, FindsNothingWithoutUsableTables) {
    struct Case {
        const char* what;
        void (*spoil)(Acpi&);
    } cases[] = {
        {"bad RSDP signature", [](Acpi& a) { a.sig(Acpi::RSDP, "RSD PTX "); }},
        {"bad XSDT signature", [](Acpi& a) { a.sig(Acpi::ROOT, "XSDZ"); }},
        {"no MADT", [](Acpi& a) { a.sig(Acpi::MADT, "APIX"); }},
        {"MADT shorter than its header", [](Acpi& a) { a.put(Acpi::MADT + 4, 40, 4); }},
    };
    // The last case's length of 40 ends inside the MADT's fixed part of 44 bytes.
    for (const Case& c : cases) {
        Acpi a;
        a.localApic(0, 0, 1);
        c.spoil(a);
        EXPECT_EQ(list(a).size(), 0u) << c.what;
    }
    madt::Cpu out[1];
    EXPECT_EQ(madt::listCpus(0, out, 1), 0u);
}

} // namespace
