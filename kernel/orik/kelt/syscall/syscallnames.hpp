// FreeBSD's system-call name table, entry n naming FreeBSD call n, generated
// at build time from the table file given by VORN_SYSCALL_NAMES. Used only to
// name unimplemented calls in the log. Entries may be absent (null); the
// table may be empty when the build had no name file.
#pragma once

#include <stdint.h>

extern "C" {

extern const char* const syscallnames[];
// Number of entries in syscallnames; 0 without a name file.
extern const uint64_t syscallnames_count;

} // extern "C"
