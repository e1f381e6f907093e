// The report of the FreeBSD linker sets linked into the kernel: how many
// start-up routines and module records FreeBSD units placed in their sets,
// the modules' names and their dependency records. Nothing is run or
// registered; the report changes nothing.
//
// A set is the bytes the linker brackets with __start_set_NAME and
// __stop_set_NAME. Records lie in place, one after another, from the start
// symbol (kernel.ld provides the brackets, so an empty set has both at one
// address).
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

// The two sets the report reads, as their bracket addresses.
struct Sets {
    const void* sysinit_start;
    const void* sysinit_stop;
    const void* modmetadata_start;
    const void* modmetadata_stop;
};

// Whole records of type Record between two brackets; 0 unless stop lies above start.
template <typename Record>
uint64_t countIn(const void* start, const void* stop) {
    const uintptr_t from = reinterpret_cast<uintptr_t>(start);
    const uintptr_t to = reinterpret_cast<uintptr_t>(stop);
    return to > from ? (to - from) / sizeof(Record) : 0;
}

// The sets as linked into this program.
Sets linkedSets();

// "[orik] bsd: sysinit=N modules=M" with " (name, name)" for the named module
// records, then "[orik] bsd: module deps=D" when there are dependency records.
void report(const Sets& sets);
void report();

} // namespace modmeta
