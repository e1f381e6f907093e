// The PE32+ entry point named by the link (/entry:loaderMain). The firmware
// calls it with the Microsoft x64 convention; there is no C runtime before it.
#include "loader/main.hpp"

extern "C" EFIAPI uint64_t loaderMain(efi::Handle image, efi::SystemTable* system_table) {
    loader::run(image, system_table);
}
