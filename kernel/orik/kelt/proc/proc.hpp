// Programs from the initial ramdisk: a program name becomes a running user
// task. The ramdisk is registered once at start-up; each spawn builds a fresh
// address space, places the program and every library it needs (read in
// place from the ramdisk, copied once into the new user pages), has the
// dynamic linker relocate them, maps a user stack and hands the program to
// the scheduler. A failed spawn leaves no task behind; the frames it used
// are abandoned, as frames are never returned.
//
// Every user process has the same layout in the lower half:
//   an ET_EXEC program            its own p_vaddr ranges
//   an ET_DYN program             PROGRAM_BASE + p_vaddr
//   the k-th library loaded       LIB_BASE + k * LIB_STRIDE + p_vaddr, inside
//                                 that 16 MiB window (an ET_EXEC library: its
//                                 own p_vaddr ranges, base 0)
//   the user stack                USER_STACK_TOP - 64 KiB up to USER_STACK_TOP
// No two of them may share a page: an object that would is refused before
// any of its pages is mapped.
// Nothing is pushed on the stack: no argument count, vector, environment or
// auxiliary vector; every byte of it reads zero at entry.
//
// Spawns use the dynamic linker's global table and must never overlap: the
// start-up stage spawns before any user task exists, and the spawn system
// call runs with interrupts masked.
#pragma once

#include <optional>
#include <stddef.h>
#include <stdint.h>

#include "kernel/orik/kelt/elf/elf64.hpp"
#include "kernel/orik/kelt/mm/vmm.hpp"
#include "lib/error.hpp"
#include "lib/page.hpp"
#include "lib/text.hpp"
#include "syscall_ids.hpp"

namespace proc {

// Longest program name, in bytes, that the spawn system call accepts (the
// call table's, which the SDK also has as VORN_NAME_MAX).
constexpr uint64_t NAME_MAX = syscall_ids::NAME_MAX;
constexpr uint64_t PROGRAM_BASE = 0x400000;   // an ET_DYN program's base
constexpr uint64_t LIB_BASE = 0x200000000000; // the first library's base
constexpr uint64_t LIB_STRIDE = 0x1000000;    // one library's window, 16 MiB
constexpr const char* LIB_PREFIX = "lib/";    // where the libraries live
constexpr uint64_t USER_STACK_PAGES = 16;     // 64 KiB
constexpr uint64_t USER_STACK_TOP = 0x400000000000;
constexpr uint64_t USER_STACK_INIT = USER_STACK_TOP - 8; // 8 below 16, as after a call
constexpr uint64_t USER_STACK_BOTTOM = USER_STACK_TOP - USER_STACK_PAGES * PAGE_SIZE;
// The queue of objects being loaded: the program and at most 24 libraries.
constexpr size_t QUEUE_SLOTS = 25;

// One ELF object placed into an address space.
struct Placement {
    elf64::Image image;
    uint64_t base; // the requested base for an ET_DYN object, 0 for an ET_EXEC
};

// A successful spawn.
struct Loaded {
    uint64_t entry;
    elf64::Image image; // the program's own image, libraries not included
    vmm::AddressSpace aspace;
    uint32_t pid;
};

// Makes the ramdisk archive the place programs are looked up in. Called once,
// at start-up; the archive stays in place for the kernel's life.
void registerPrograms(Text archive);

// The archive registered, if any.
std::optional<Text> registered();

// The name the program in task slot `tid` was last spawned under (at most
// NAME_MAX bytes); empty when no program was ever spawned there.
Text programName(uint32_t tid);

// Starts the program at exact ramdisk path `name` as a new ready task.
// Errors: NoPrograms, BadArchive, NoSuchProgram, OutOfMemory, BadImage,
// MapFailed, BadDynamic, MissingLibrary, TooManyLibraries, NoTaskSlot, NoMemory.
Result<Loaded> spawnProgram(Text name);

// The steps of a spawn, in calling order; exposed for the tests.

// Builds the process of the program whose file is `data`.
Result<Loaded> spawn(Text data, Text name);

// What loadObjects placed: the program's image and the number of libraries.
struct Objects {
    elf64::Image image;
    uint32_t libs;
};

// Places the program and, breadth first, every library it needs (each once)
// and registers them with the dynamic linker. Prints one line per library.
Result<Objects> loadObjects(vmm::AddressSpace aspace, Text data, Text name);

// Places one decoded object (elf64::planObject): an ET_DYN at the plan's
// base, an ET_EXEC at its own addresses.
Result<Placement> place(vmm::AddressSpace aspace, const elf64::Plan& plan);

// Maps the zero-filled user stack; returns the initial stack pointer.
Result<uint64_t> mapUserStack(vmm::AddressSpace aspace);

// Back to no ramdisk and no spawned names (each test's fresh instance).
void reset();

} // namespace proc
