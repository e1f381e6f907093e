/* The error indicator, one for the program and its libraries. */
#include <errno.h>

#ifdef VORN_LIBC_HOST
int errno;
#else
static int error_number;

int* __vorn_errno(void) { return &error_number; }
#endif
