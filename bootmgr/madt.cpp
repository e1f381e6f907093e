#include "bootmgr/madt.hpp"

namespace madt {

namespace {

// Byte offsets (_OFF_) of the fields read and the size of the common table
// header, in the ACPI structures (ACPI 6.x, chapter 5.2).
constexpr uint64_t RSDP_OFF_REVISION = 15;
constexpr uint64_t RSDP_OFF_RSDT = 16;
constexpr uint64_t RSDP_OFF_XSDT = 24;
constexpr uint64_t HEADER_OFF_LENGTH = 4;
constexpr uint64_t HEADER_SIZE = 36;
constexpr uint64_t MADT_OFF_ENTRIES = 44;
// Tables longer than this are taken as corrupt.
constexpr uint64_t MAX_TABLE_BYTES = 1u << 20;

constexpr uint8_t ENTRY_LOCAL_APIC = 0;
constexpr uint8_t ENTRY_X2APIC = 9;
constexpr uint32_t FLAG_ENABLED = 1;

// Copies bytes because fields may be unaligned, such as the 8-byte pointers from offset 36 of an
// XSDT. Shorter fields come out zero-extended; bytes must not exceed 8.
uint64_t read(uint64_t at, unsigned bytes) {
    uint64_t v = 0;
    __builtin_memcpy(&v, reinterpret_cast<const void*>(at), bytes);
    return v;
}

bool signatureIs(uint64_t table, const char (&sig)[5]) {
    return table != 0 && __builtin_memcmp(reinterpret_cast<const void*>(table), sig, 4) == 0;
}

uint64_t tableLength(uint64_t table) {
    uint64_t len = read(table + HEADER_OFF_LENGTH, 4);
    return len < HEADER_SIZE || len > MAX_TABLE_BYTES ? 0 : len;
}

uint64_t findMadt(uint64_t rsdp) {
    if (rsdp == 0 || __builtin_memcmp(reinterpret_cast<const void*>(rsdp), "RSD PTR ", 8) != 0)
        return 0;
    uint64_t root = 0, stride = 4;
    if (read(rsdp + RSDP_OFF_REVISION, 1) >= 2 && read(rsdp + RSDP_OFF_XSDT, 8) != 0) {
        root = read(rsdp + RSDP_OFF_XSDT, 8);
        stride = 8;
        if (!signatureIs(root, "XSDT"))
            return 0;
    } else {
        root = read(rsdp + RSDP_OFF_RSDT, 4);
        if (!signatureIs(root, "RSDT"))
            return 0;
    }
    uint64_t len = tableLength(root);
    for (uint64_t at = HEADER_SIZE; len != 0 && at + stride <= len; at += stride) {
        uint64_t table = read(root + at, unsigned(stride));
        if (signatureIs(table, "APIC") && tableLength(table) >= MADT_OFF_ENTRIES)
            return table;
    }
    return 0;
}

} // namespace

uint64_t listCpus(uint64_t rsdp, Cpu* out, uint64_t max) {
    uint64_t table = findMadt(rsdp);
    if (table == 0)
        return 0;
    uint64_t len = tableLength(table), n = 0;
    uint64_t at = MADT_OFF_ENTRIES;
    while (at + 2 <= len && n < max) {
        uint64_t type = read(table + at, 1), size = read(table + at + 1, 1);
        if (size < 2 || at + size > len)
            break;
        if (type == ENTRY_LOCAL_APIC && size >= 8) {
            if ((read(table + at + 4, 4) & FLAG_ENABLED) != 0)
                out[n++] =
                    Cpu{uint32_t(read(table + at + 2, 1)), uint32_t(read(table + at + 3, 1))};
        } else if (type == ENTRY_X2APIC && size >= 16) {
            if ((read(table + at + 8, 4) & FLAG_ENABLED) != 0)
                out[n++] =
                    Cpu{uint32_t(read(table + at + 12, 4)), uint32_t(read(table + at + 4, 4))};
        }
        at += size;
    }
    return n;
}

} // namespace madt
