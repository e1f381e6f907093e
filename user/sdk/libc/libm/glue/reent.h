/* reent.h for newlib's libm sources only: lgamma's sign goes to the one
 * signgam (programs are single-threaded; signgam.c defines it). */
#ifndef VORN_LIBM_GLUE_REENT_H
#define VORN_LIBM_GLUE_REENT_H

#include <math.h>

#define _REENT 0
#define _REENT_SIGNGAM(reent) signgam

#endif
