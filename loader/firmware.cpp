/*
 * Keeps the entry point's two values in file-local pointers that the getters read back.
 */
#include "loader/firmware.hpp"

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
    // Before setGlobals, or after reset, there is no table to follow.
    return system_table == nullptr ? nullptr : system_table->boot_services;
}

void reset() { setGlobals(nullptr, nullptr); }

} // namespace firmware
