/* The error indicator, one for the program and its libraries. */
#include <errno.h>

int errno;
