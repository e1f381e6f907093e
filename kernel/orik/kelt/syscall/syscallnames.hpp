// FreeBSD's system-call name table, entry n naming FreeBSD call n, generated
// at build time from freebsd_syscallnames.tsv beside this header. Used only
// to name unimplemented calls in the log. Entries may be absent (null).
//
// The table is weak: FreeBSD's own (its kern/syscalls.c), linked into the
// kernel, takes its place, and the log then names calls from that one. The
// kernel reads its first syscallnames_count entries, so such a table must
// have at least as many (come from the same FreeBSD release as
// freebsd_syscallnames.tsv or a later one).
#pragma once

#include <stdint.h>

extern "C" {

extern const char* const syscallnames[];
// Number of entries in syscallnames.
extern const uint64_t syscallnames_count;

} // extern "C"
