// Protocol lookup and whole-file reading from the boot volume.
#pragma once

#include <optional>
#include <stdint.h>

#include "efi/alloc.hpp"
#include "efi/efi.hpp"
#include "lib/text.hpp"

namespace files {

// Room for 127 characters of a file name in UCS-2 and its terminator.
constexpr uint64_t WIDE_NAME_UNITS = 128;
// The file-information block GetInfo fills: 80 fixed bytes and the name.
constexpr uint64_t FILE_INFO_BUFFER = 512;

// OpenProtocol(BY_HANDLE_PROTOCOL) with the running program's image as agent. Null when
// the handle lacks the protocol or the lookup fails (the latter with a line).
void* getProtocol(efi::Handle handle, const efi::Guid& protocol);

// The root directory of the volume the running program was loaded from; every
// failure stops the program. Logs "<tag> 引导卷已打开".
efi::FileProtocol* openBootVolume();

// Reads the file `name` (a path relative to `root`) whole into a pool block
// and logs it. Returns only on success; every failure stops the program.
efi::Block loadFile(efi::FileProtocol* root, Text name);

// loadFile for a file the volume need not have: none when the firmware
// reports no such file (EFI_NOT_FOUND). Any other failure to open it, like
// any failure to read it, stops the program: a file that is there but cannot
// be read is not taken for an absent one.
std::optional<efi::Block> loadFileIfPresent(efi::FileProtocol* root, Text name);

} // namespace files
