/*
 * Holds the image handle and system table in two variables that setGlobals fills and the accessors
 * read; before setGlobals and after reset both are null, and bootServices then answers null.
 */
#include "efi/firmware.hpp"

namespace firmware {

namespace {
efi::Handle image_handle = nullptr;
efi::SystemTable* system_table = nullptr;
} // namespace

void setGlobals(efi::Handle image, efi::SystemTable* st) {
    image_handle = image;
    system_table = st;
}

efi::Handle imageHandle() { return image_handle; }
efi::SystemTable* systemTable() { return system_table; }

efi::BootServices* bootServices() {
    return system_table == nullptr ? nullptr : system_table->boot_services;
}

// Works on the table it is given, not the stored one, so it does not depend on setGlobals having
// run.
uint64_t findRsdp(const efi::SystemTable* st) {
    if (st == nullptr || st->configuration_table == nullptr)
        return 0;
    const efi::Guid& want = efi::ACPI_20_TABLE_GUID;
    for (uint64_t i = 0; i < st->number_of_table_entries; ++i) {
        const efi::ConfigurationTable& t = st->configuration_table[i];
        // Only the first three fields are compared.
        if (t.vendor_guid.data1 == want.data1 && t.vendor_guid.data2 == want.data2 &&
            t.vendor_guid.data3 == want.data3)
            return reinterpret_cast<uintptr_t>(t.vendor_table);
    }
    return 0;
}

void reset() { setGlobals(nullptr, nullptr); }

} // namespace firmware
