/* machine/ieeefp.h for newlib's libm sources only (fdlibm.h includes it):
 * what newlib's own header would say for x86-64, and the error mode.
 *
 * x86-64 is little-endian IEEE binary32/binary64, so the current code is
 * taken (__OBSOLETE_MATH 0: Arm's optimized exp, exp2, log, log2, pow and
 * the float sinf, cosf, expf, logf, powf; fdlibm for the rest).
 *
 * The wrappers ask _LIB_VERSION whether to report errors; here it is
 * always the POSIX mode: errno gets EDOM or ERANGE as C says, and there is
 * no matherr (the SVID hook) and no IEEE-only mode to switch to. */
#ifndef VORN_LIBM_GLUE_MACHINE_IEEEFP_H
#define VORN_LIBM_GLUE_MACHINE_IEEEFP_H

#define __IEEE_LITTLE_ENDIAN

#ifndef __OBSOLETE_MATH
#define __OBSOLETE_MATH 0
#endif

#define _IEEE_ (-1)
#define _POSIX_ 0
#define _LIB_VERSION _POSIX_

/* fdlibm's private "is finite" helpers, kept out of the programs' names. */
#define finite __vorn_libm_finite
#define finitef __vorn_libm_finitef
int finite(double x);
int finitef(float x);

/* newlib's math.h declares these; fmin and fmax call them. */
int __fpclassifyd(double x);
int __fpclassifyf(float x);

#endif
