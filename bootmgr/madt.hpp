// The processors the firmware's ACPI tables list: RSDP → XSDT (or RSDT) →
// MADT, whose local-APIC and x2APIC entries name every processor that is
// enabled. Physical addresses are read as host pointers (the firmware's
// identity map; host tests build the tables in their own memory).
#pragma once

#include <stdint.h>

namespace madt {

struct Cpu {
    uint32_t processor_id; // ACPI processor UID
    uint32_t lapic_id;
};

// The enabled processors in table order, at most `max`; 0 when there is no
// usable MADT (missing, bad signature or checksum-free lengths out of range).
uint64_t listCpus(uint64_t rsdp, Cpu* out, uint64_t max);

} // namespace madt
