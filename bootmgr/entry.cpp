// The PE32+ entry point named by the link (/entry:loaderMain).
#include "bootmgr/main.hpp"

extern "C" EFIAPI uint64_t loaderMain(efi::Handle image, efi::SystemTable* system_table) {
    bootmgr::run(image, system_table);
}
