/* gamma.h: newlib's cores of lgamma and tgamma (er_lgamma.c, er_gamma.c),
 * which the SDK's own wrappers call: the wrappers give the results and errno
 * C's Annex F asks for at the poles and edges, where newlib's own wrappers
 * differ (a pole of lgamma is EDOM there, tgamma of a negative integer or of
 * -inf is +inf). */
#ifndef VORN_LIBM_GAMMA_H
#define VORN_LIBM_GAMMA_H

double __ieee754_lgamma_r(double x, int* sign);
double __ieee754_gamma_r(double x, int* sign);

#endif
