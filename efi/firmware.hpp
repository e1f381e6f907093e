// The firmware's tables: the two values the firmware passes to the entry
// point, kept for the whole run, and what the system table's configuration
// table points to. The boot-services table is read from the system table at
// every use, never cached, so a stage always sees what the firmware currently
// offers.
#pragma once

#include "efi/efi.hpp"

namespace firmware {

void setGlobals(efi::Handle image, efi::SystemTable* system_table);
efi::Handle imageHandle();
efi::SystemTable* systemTable();
// Null when there is no system table or it carries no boot services.
efi::BootServices* bootServices();

// Physical address of the ACPI 2.0 root pointer: the first entry of the
// system table's configuration table whose identifier matches ACPI 2.0's in
// its first three fields. 0 when there is none (the ACPI 1.0 table is not
// looked for).
uint64_t findRsdp(const efi::SystemTable* st);

// Forgets both values (host tests run many boots in one process).
void reset();

} // namespace firmware
