/* math.h: C99's mathematical functions for double and float.
 *
 * The functions are newlib's libm (Sun's fdlibm and Arm's optimized
 * routines), built from Debian's newlib-source when the SDK is built
 * (libc/libm.cmake), and a few of the SDK's own where newlib's are wrong or
 * far from 1 ulp (libc/libm/: fma and fmaf, exactly rounded, among them).
 * Errors are reported through errno (EDOM, ERANGE) as C's "IEEE/POSIX"
 * mode says; there is no matherr and no floating-point exception state to
 * read (no fenv.h). The classification macros are the compilers' builtins,
 * and macros, so that C++'s <cmath> can replace them with functions.
 * Only round-to-nearest is supported (nothing here changes the mode). */
#ifndef VORN_MATH_H
#define VORN_MATH_H

#ifdef __cplusplus
extern "C" {
#endif

/* SSE arithmetic: double and float expressions are evaluated in their own
 * type (FLT_EVAL_METHOD 0). */
typedef double double_t;
typedef float float_t;

#define HUGE_VAL (__builtin_huge_val())
#define HUGE_VALF (__builtin_huge_valf())
#define INFINITY (__builtin_inff())
#define NAN (__builtin_nanf(""))

#define FP_NAN 0
#define FP_INFINITE 1
#define FP_ZERO 2
#define FP_SUBNORMAL 3
#define FP_NORMAL 4

#define FP_ILOGB0 (-2147483647 - 1)
#define FP_ILOGBNAN (-2147483647 - 1) /* as glibc has it on x86 */

#define MATH_ERRNO 1
#define MATH_ERREXCEPT 2
#define math_errhandling MATH_ERRNO

#define fpclassify(x) __builtin_fpclassify(FP_NAN, FP_INFINITE, FP_NORMAL, FP_SUBNORMAL, FP_ZERO, x)
#define isnan(x) __builtin_isnan(x)
#define isinf(x) __builtin_isinf(x)
#define isfinite(x) __builtin_isfinite(x)
#define isnormal(x) __builtin_isnormal(x)
#define signbit(x) __builtin_signbit(x)

#define isgreater(x, y) __builtin_isgreater(x, y)
#define isgreaterequal(x, y) __builtin_isgreaterequal(x, y)
#define isless(x, y) __builtin_isless(x, y)
#define islessequal(x, y) __builtin_islessequal(x, y)
#define islessgreater(x, y) __builtin_islessgreater(x, y)
#define isunordered(x, y) __builtin_isunordered(x, y)

/* The usual constants (POSIX's set and a few more), to double's precision. */
#define M_E 2.7182818284590452354         /* e */
#define M_LOG2E 1.4426950408889634074     /* log2(e) */
#define M_LOG10E 0.43429448190325182765   /* log10(e) */
#define M_LN2 0.69314718055994530942      /* ln(2) */
#define M_LN10 2.30258509299404568402     /* ln(10) */
#define M_PI 3.14159265358979323846       /* pi */
#define M_PI_2 1.57079632679489661923     /* pi/2 */
#define M_PI_4 0.78539816339744830962     /* pi/4 */
#define M_1_PI 0.31830988618379067154     /* 1/pi */
#define M_2_PI 0.63661977236758134308     /* 2/pi */
#define M_2_SQRTPI 1.12837916709551257390 /* 2/sqrt(pi) */
#define M_SQRT2 1.41421356237309504880    /* sqrt(2) */
#define M_SQRT1_2 0.70710678118654752440  /* 1/sqrt(2) */
#define M_TAU 6.28318530717958647692      /* 2*pi */

double sqrt(double x);
double cbrt(double x);
double hypot(double x, double y);
double sin(double x);
/* sin(x) into *s and cos(x) into *c. */
void sincos(double x, double* s, double* c);
void sincosf(float x, float* s, float* c);
double cos(double x);
double tan(double x);
double asin(double x);
double acos(double x);
double atan(double x);
double atan2(double y, double x);
double sinh(double x);
double cosh(double x);
double tanh(double x);
double exp(double x);
double exp2(double x);
double expm1(double x);
double log(double x);
double log2(double x);
double log10(double x);
double log1p(double x);
double pow(double x, double y);
double fmod(double x, double y);
double remainder(double x, double y);
double floor(double x);
double ceil(double x);
double round(double x);
double trunc(double x);
long lround(double x);
long long llround(double x);
double nearbyint(double x);
double rint(double x);
long lrint(double x);
long long llrint(double x);
double fabs(double x);
double copysign(double x, double y);
double fmin(double x, double y);
double fmax(double x, double y);
double fdim(double x, double y);
double fma(double x, double y, double z);
double frexp(double x, int* exp);
double ldexp(double x, int exp);
double modf(double x, double* ipart);
double scalbn(double x, int exp);
int ilogb(double x);
double nextafter(double x, double y);
double erf(double x);
double erfc(double x);
double tgamma(double x);
double lgamma(double x);
double nan(const char* tag);
double acosh(double x);
double asinh(double x);
double atanh(double x);
double logb(double x);
double remquo(double x, double y, int* quotient);
double scalbln(double x, long exp);
double nexttoward(double x, long double y);

float sqrtf(float x);
float cbrtf(float x);
float hypotf(float x, float y);
float sinf(float x);
float cosf(float x);
float tanf(float x);
float asinf(float x);
float acosf(float x);
float atanf(float x);
float atan2f(float y, float x);
float sinhf(float x);
float coshf(float x);
float tanhf(float x);
float expf(float x);
float exp2f(float x);
float expm1f(float x);
float logf(float x);
float log2f(float x);
float log10f(float x);
float log1pf(float x);
float powf(float x, float y);
float fmodf(float x, float y);
float remainderf(float x, float y);
float floorf(float x);
float ceilf(float x);
float roundf(float x);
float truncf(float x);
long lroundf(float x);
long long llroundf(float x);
float nearbyintf(float x);
float rintf(float x);
long lrintf(float x);
long long llrintf(float x);
float fabsf(float x);
float copysignf(float x, float y);
float fminf(float x, float y);
float fmaxf(float x, float y);
float fdimf(float x, float y);
float fmaf(float x, float y, float z);
float frexpf(float x, int* exp);
float ldexpf(float x, int exp);
float modff(float x, float* ipart);
float scalbnf(float x, int exp);
int ilogbf(float x);
float nextafterf(float x, float y);
float erff(float x);
float erfcf(float x);
float tgammaf(float x);
float lgammaf(float x);
float nanf(const char* tag);
float acoshf(float x);
float asinhf(float x);
float atanhf(float x);
float logbf(float x);
float remquof(float x, float y, int* quotient);
float scalblnf(float x, long exp);
float nexttowardf(float x, long double y);

/* The long double forms are declared, so that C++'s <cmath> can name them,
 * and not implemented: a program that calls one does not link. */
long double acosl(long double x);
long double asinl(long double x);
long double atanl(long double x);
long double cosl(long double x);
long double sinl(long double x);
long double tanl(long double x);
long double coshl(long double x);
long double sinhl(long double x);
long double tanhl(long double x);
long double acoshl(long double x);
long double asinhl(long double x);
long double atanhl(long double x);
long double expl(long double x);
long double exp2l(long double x);
long double expm1l(long double x);
long double logl(long double x);
long double log10l(long double x);
long double log1pl(long double x);
long double log2l(long double x);
long double logbl(long double x);
long double sqrtl(long double x);
long double cbrtl(long double x);
long double ceill(long double x);
long double floorl(long double x);
long double fabsl(long double x);
long double nearbyintl(long double x);
long double rintl(long double x);
long double roundl(long double x);
long double truncl(long double x);
long double erfl(long double x);
long double erfcl(long double x);
long double lgammal(long double x);
long double tgammal(long double x);
long double atan2l(long double x, long double y);
long double fmodl(long double x, long double y);
long double powl(long double x, long double y);
long double copysignl(long double x, long double y);
long double fdiml(long double x, long double y);
long double fmaxl(long double x, long double y);
long double fminl(long double x, long double y);
long double hypotl(long double x, long double y);
long double nextafterl(long double x, long double y);
long double nexttowardl(long double x, long double y);
long double remainderl(long double x, long double y);
long double fmal(long double x, long double y, long double z);
long double frexpl(long double x, int* exp);
long double ldexpl(long double x, int exp);
long double modfl(long double x, long double* ipart);
long double scalbnl(long double x, int exp);
long double scalblnl(long double x, long exp);
long double remquol(long double x, long double y, int* quotient);
int ilogbl(long double x);
long lrintl(long double x);
long long llrintl(long double x);
long lroundl(long double x);
long long llroundl(long double x);
long double nanl(const char* tag);

/* The sign of the last lgamma or lgammaf argument's gamma (POSIX). */
extern int signgam;

#ifdef __cplusplus
}
#endif

#endif
