/*
 * A system-call name table, as a unit of system-call names defines it: it
 * takes the place of the kernel's own. The kernel reads as many entries as
 * its own table has, so this one spans every FreeBSD call number; the names
 * not listed are absent.
 */
#include "vorn_bsd.h"

#define VORN_SYSCALL_SLOTS	4096

const char *syscallnames[VORN_SYSCALL_SLOTS] = {
	"syscall",			/* 0 = syscall */
	"_exit",				/* 1 = _exit */
	"fork",				/* 2 = fork */
	"read",				/* 3 = read */
	"write",			/* 4 = write */
	"open",				/* 5 = open */
	"close",			/* 6 = close */
	"wait4",			/* 7 = wait4 */
};
