// The report of the FreeBSD linker sets linked into the kernel: how many
// start-up routines and module records FreeBSD units placed in their sets,
// the modules' names and their dependency records. Nothing is run or
// registered; the report changes nothing.
//
// A set is laid out as FreeBSD's set macros lay it out, since FreeBSD's units
// are what fill these sets: an array of pointers to records, one per entry,
// in the section set_NAME that the linker brackets with __start_set_NAME and
// __stop_set_NAME. The records themselves lie wherever their unit put them
// (kernel.ld provides the brackets, so an empty set has both at one address).
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace modmeta {

// A FreeBSD start-up routine's record (set sysinit_set).
struct Sysinit {
    int32_t subsystem;
    int32_t order;
    void* next;
    void (*func)(const void*);
    const void* udata;
};
static_assert(sizeof(Sysinit) == 32 && offsetof(Sysinit, func) == 16);

// A FreeBSD module metadata record (set modmetadata_set).
struct ModMetadata {
    int32_t md_version;
    int32_t md_type;
    void* md_data;
    const char* md_cval; // NUL-terminated; may be null
};
static_assert(sizeof(ModMetadata) == 24 && offsetof(ModMetadata, md_cval) == 16);

constexpr int32_t MDT_DEPEND = 1; // a dependency record
constexpr int32_t MDT_MODULE = 2; // a module record; md_cval is the module's name

// The two sets the report reads, as their bracket addresses: each bracket
// points at an array of record pointers.
struct Sets {
    const void* sysinit_start;
    const void* sysinit_stop;
    const void* modmetadata_start;
    const void* modmetadata_stop;
};

// Entries of a set of Record between two brackets: whole pointers to Record,
// not records; 0 unless stop lies above start.
template <typename Record>
uint64_t countIn(const void* start, const void* stop) {
    const uintptr_t from = reinterpret_cast<uintptr_t>(start);
    const uintptr_t to = reinterpret_cast<uintptr_t>(stop);
    return to > from ? (to - from) / sizeof(const Record*) : 0;
}

// The sets as linked into this program.
Sets linkedSets();

// "[orik] bsd: sysinit=N modules=M" with " (name, name)" for the named module
// records, then "[orik] bsd: module deps=D" when there are dependency records;
// each record is read through its entry's pointer.
void report(const Sets& sets);
void report();

} // namespace modmeta
