// ACPI tables built by a test for the boot manager's processor list.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace acpi_tables {

// ACPI tables in one host buffer below 4 GiB (the RSDT holds 32-bit
// addresses): RSDP, root table (XSDT or RSDT), a decoy table and the MADT.
// At `where` when that is given (and free), so a test can know which page
// tables its direct mapping needs.
struct Acpi {
    static constexpr size_t BYTES = 8192;
    void* store;
    ~Acpi() { munmap(store, BYTES); }
    Acpi(const Acpi&) = delete;
    uint8_t* base() { return static_cast<uint8_t*>(store); }
    uint64_t addr(uint64_t off) { return reinterpret_cast<uintptr_t>(base() + off); }
    void put(uint64_t off, uint64_t v, int n) { std::memcpy(base() + off, &v, n); }
    void sig(uint64_t off, const char* s) { std::memcpy(base() + off, s, std::strlen(s)); }

    static constexpr uint64_t RSDP = 0, ROOT = 64, DECOY = 256, MADT = 512;
    uint64_t madt_len = 44;

    explicit Acpi(bool xsdt = true, uintptr_t where = 0)
        : store(mmap(reinterpret_cast<void*>(where), BYTES, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | (where != 0 ? MAP_FIXED_NOREPLACE : MAP_32BIT),
                     -1, 0)) {
        EXPECT_NE(store, MAP_FAILED);
        if (where != 0)
            EXPECT_EQ(store, reinterpret_cast<void*>(where));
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

} // namespace acpi_tables
