/* sys/types.h for newlib's libm sources only (never seen by programs): the
 * fixed-width names fdlibm.h's word-access macros are written with, and
 * the compiler test sys/types.h brings in newlib. */
#ifndef VORN_LIBM_GLUE_SYS_TYPES_H
#define VORN_LIBM_GLUE_SYS_TYPES_H

#include <stdint.h>

typedef int32_t __int32_t;
typedef uint32_t __uint32_t;
typedef int64_t __int64_t;
typedef uint64_t __uint64_t;

/* What newlib's sys/features.h gives: a test of the compiler's version (clang
 * says it is gcc 4.2, enough for every test the sources make). */
#define __GNUC_PREREQ(major, minor) ((__GNUC__ << 16) + __GNUC_MINOR__ >= ((major) << 16) + (minor))

#endif
