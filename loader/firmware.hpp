// The two values the firmware passes to the entry point, kept for the whole
// run. The boot-services table is read from the system table at every use,
// never cached, so a stage always sees what the firmware currently offers.
#pragma once

#include "loader/efi.hpp"

namespace firmware {

void setGlobals(efi::Handle image, efi::SystemTable* system_table);
efi::Handle imageHandle();
efi::SystemTable* systemTable();
// Null when there is no system table or it carries no boot services.
efi::BootServices* bootServices();

// Forgets both values (host tests run many boots in one process).
void reset();

} // namespace firmware
