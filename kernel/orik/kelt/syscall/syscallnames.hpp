// FreeBSD's system-call name table, entry n naming FreeBSD call n, generated
// at build time from freebsd_syscallnames.tsv beside this header. Used only
// to name unimplemented calls in the log. Entries may be absent (null).
#pragma once

#include <stdint.h>

extern "C" {

extern const char* const syscallnames[];
// Number of entries in syscallnames.
extern const uint64_t syscallnames_count;

} // extern "C"
