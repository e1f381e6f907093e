// Programs from the initial ramdisk: registration and spawning. This header
// holds what the system-call layer needs; the program loader adds the rest.
#pragma once

#include <stdint.h>

#include "kernel/orik/kelt/mm/vmm.hpp"
#include "lib/error.hpp"
#include "lib/text.hpp"

namespace proc {

// Longest program name, in bytes, that the spawn system call accepts.
constexpr uint64_t NAME_MAX = 64;

// A successful spawn. (The loader adds the program's own image here.)
struct Loaded {
    uint64_t entry;
    vmm::AddressSpace aspace;
    uint32_t pid;
};

// Starts the program at exact ramdisk path `name` as a new ready task.
// Errors: NoPrograms, BadArchive, NoSuchProgram, OutOfMemory, BadImage,
// MapFailed, BadDynamic, MissingLibrary, TooManyLibraries, NoTaskSlot, NoMemory.
Result<Loaded> spawnProgram(Text name);

} // namespace proc
