#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "bootmgr/madt.hpp"

namespace {

// ACPI tables in one host buffer below 4 GiB (the RSDT holds 32-bit
// addresses): RSDP, root table (XSDT or RSDT), a decoy table and the MADT.
struct Acpi {
    static constexpr size_t BYTES = 8192;
    void* store = mmap(nullptr, BYTES, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    ~Acpi() { munmap(store, BYTES); }
    Acpi(const Acpi&) = delete;
    uint8_t* base() { return static_cast<uint8_t*>(store); }
    uint64_t addr(uint64_t off) { return reinterpret_cast<uintptr_t>(base() + off); }
    void put(uint64_t off, uint64_t v, int n) { std::memcpy(base() + off, &v, n); }
    void sig(uint64_t off, const char* s) { std::memcpy(base() + off, s, std::strlen(s)); }

    static constexpr uint64_t RSDP = 0, ROOT = 64, DECOY = 256, MADT = 512;
    uint64_t madt_len = 44;

    explicit Acpi(bool xsdt = true) {
        EXPECT_NE(store, MAP_FAILED);
        sig(RSDP, "RSD PTR ");
        put(RSDP + 15, xsdt ? 2 : 0, 1);
        put(RSDP + 16, xsdt ? 0 : uint32_t(addr(ROOT)), 4);
        if (xsdt)
            put(RSDP + 24, addr(ROOT), 8);
        sig(ROOT, xsdt ? "XSDT" : "RSDT");
        int stride = xsdt ? 8 : 4;
        put(ROOT + 4, 36 + 2 * stride, 4);
        put(ROOT + 36, addr(DECOY), stride);
        put(ROOT + 36 + stride, addr(MADT), stride);
        sig(DECOY, "FACP");
        put(DECOY + 4, 36, 4);
        sig(MADT, "APIC");
        put(MADT + 4, madt_len, 4);
    }
    void localApic(uint8_t uid, uint8_t id, uint32_t flags) {
        uint64_t at = MADT + madt_len;
        put(at, 0, 1);
        put(at + 1, 8, 1);
        put(at + 2, uid, 1);
        put(at + 3, id, 1);
        put(at + 4, flags, 4);
        grow(8);
    }
    void x2apic(uint32_t id, uint32_t flags, uint32_t uid) {
        uint64_t at = MADT + madt_len;
        put(at, 9, 1);
        put(at + 1, 16, 1);
        put(at + 4, id, 4);
        put(at + 8, flags, 4);
        put(at + 12, uid, 4);
        grow(16);
    }
    // An entry of `len` bytes; `room` bytes of the table (len by default).
    void other(uint8_t type, uint8_t len, uint8_t room = 0) {
        put(MADT + madt_len, type, 1);
        put(MADT + madt_len + 1, len, 1);
        grow(room != 0 ? room : len);
    }
    void grow(uint64_t n) {
        madt_len += n;
        put(MADT + 4, madt_len, 4);
    }
};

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
