/* math.c: math.h's functions over a table, each result printed as its bit
 * pattern, so the output is the same text from any C library whose results
 * are the same bits (tests/qemu/vorn_try.sh diffs it with the host's). Its
 * exit status counts the errno and classification checks that failed. */
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

/* Copies a double's bytes into an integer, so that results can be compared exactly rather than
   through rounded decimals. main feeds values from the volatile table to the macros, which call a
   function and print its name and bits, here or through bitsf for floats. A second part checks
   errno and classification with expect, which counts failures in failed, the value main returns. */
static unsigned long long bits(double v) {
    unsigned long long u;
    memcpy(&u, &v, sizeof u);
    return u;
}

/* A cast would convert the value instead: 1.0f must give 3f800000, not 1. */
static unsigned bitsf(float v) {
    unsigned u;
    memcpy(&u, &v, sizeof u);
    return u;
}

/* Through a volatile, so no compiler folds a call at build time. */
static volatile double in[] = {2.0,    0.5,   1.0,  0.7, 0.3,  -0.4, 3.0,  -2.0, 10.0, 1e-5,
                               1234.5, 0.001, -2.5, 2.5, 27.0, 4.0,  10.5, -8.0, 5.5,  48.0};

#define X(i) in[i]
/* #name turns the function's name into the label, so the text and the call cannot differ. */
#define ONE(name, arg) printf("%-10s %016llx\n", #name, bits(name(arg)))
#define TWO(name, a, b) printf("%-10s %016llx\n", #name, bits(name(a, b)))
#define ONEF(name, arg) printf("%-10s %08x\n", #name, bitsf(name((float)(arg))))
#define TWOF(name, a, b) printf("%-10s %08x\n", #name, bitsf(name((float)(a), (float)(b))))

static int failed;

/* Silent on success, so the output grows only when a check fails. */
static void expect(int ok, const char* what) {
    if (!ok) {
        printf("failed: %s\n", what);
        failed++;
    }
}

int main(void) {
    ONE(sqrt, X(0));
    ONE(cbrt, -X(17));
    TWO(hypot, X(6), X(15));
    ONE(sin, X(1));
    ONE(cos, X(2));
    ONE(tan, X(3));
    ONE(asin, X(4));
    ONE(acos, X(5));
    ONE(atan, X(6));
    TWO(atan2, X(2), X(7));
    ONE(sinh, X(1));
    ONE(cosh, X(2));
    ONE(tanh, X(3));
    ONE(exp, X(2));
    ONE(exp, X(12) * 8);
    ONE(exp2, X(8) + X(4));
    ONE(expm1, X(9));
    ONE(log, X(8));
    ONE(log2, X(6));
    ONE(log10, X(10));
    ONE(log1p, X(11));
    TWO(pow, X(0), X(1));
    TWO(pow, X(8), -X(6));
    /* A negative base with the non-integer exponent 1/3 gives NaN, not the real cube root -2. */
    TWO(pow, X(17), X(2) / 3);
    TWO(fmod, X(16), X(6));
    /* 10.5 / 3 is 3.5, a tie that remainder rounds to the even 4, giving -1.5; fmod truncates to 3
       and gives 1.5. */
    TWO(remainder, X(16), X(6));
    ONE(floor, X(12));
    ONE(ceil, X(12));
    ONE(round, X(13));
    ONE(trunc, -X(3) - 2);
    /* In the default rounding mode rint takes 2.5 to the even 2, while round above goes away from
       zero to 3. */
    ONE(rint, X(13));
    ONE(nearbyint, X(13) + 1);
    ONE(fabs, X(7));
    TWO(copysign, X(6), -0.0 * X(2));
    TWO(fmin, X(6), X(7));
    TWO(fmax, X(6), NAN);
    TWO(fdim, X(6), X(7));
    /* The single rounding keeps the tiny error of 0.1 that a separate multiply and subtract would
       round away to 0. */
    printf("%-10s %016llx\n", "fma", bits(fma(0.1 * X(2), X(8), -X(2))));
    TWO(ldexp, X(1), 5);
    /* 2^-1074 is the smallest subnormal double, with only the lowest bit set. */
    TWO(scalbn, X(2), -1074);
    TWO(nextafter, X(2), X(0));
    ONE(erf, X(1));
    ONE(erfc, X(0));
    ONE(tgamma, X(13));
    ONE(lgamma, X(1));
    int e = 0;
    /* 48 is 0.75 * 2^6. The call stands alone so that e is set before printf's arguments are
       evaluated. */
    double m = frexp(X(19), &e);
    printf("%-10s %016llx %d\n", "frexp", bits(m), e);
    double ip = 0;
    double fp = modf(X(18) + 0.25, &ip);
    printf("%-10s %016llx %016llx\n", "modf", bits(fp), bits(ip));
    printf("%-10s %ld %lld %d\n", "lround", lround(X(12)), llround(X(13)), ilogb(1e300 * X(2)));

    ONEF(sqrtf, X(0));
    ONEF(sinf, X(1));
    ONEF(cosf, X(2));
    ONEF(tanf, X(3));
    ONEF(expf, X(2));
    ONEF(logf, X(8));
    TWOF(powf, X(0), X(1));
    TWOF(atan2f, X(2), X(7));
    ONEF(floorf, X(12));
    TWOF(fmodf, X(16), X(6));

    /* Calls above may have left errno set, and success does not clear it, so each errno check
       starts from 0. The && makes sure the function runs before errno is read. */
    errno = 0;
    expect(isnan(sqrt(-X(2))) && errno == EDOM, "sqrt(-1) is NaN, EDOM");
    errno = 0;
    expect(isinf(log(0 * X(2))) && errno == ERANGE, "log(0) is -inf, ERANGE");
    errno = 0;
    expect(exp(1000 * X(2)) == HUGE_VAL && errno == ERANGE, "exp(1000) is HUGE_VAL, ERANGE");
    errno = 0;
    expect(pow(X(0), X(8)) == 1024 && errno == 0, "pow(2, 10) is 1024, errno untouched");
    expect(fpclassify(0 * X(2)) == FP_ZERO && fpclassify(X(2)) == FP_NORMAL &&
               fpclassify(X(2) * 1e-310) == FP_SUBNORMAL && fpclassify(INFINITY) == FP_INFINITE &&
               fpclassify(NAN) == FP_NAN,
           "fpclassify");
    expect(isnan(NAN) && !isnan(X(2)) && isinf(-INFINITY) && isfinite(X(2)) &&
               !isfinite(HUGE_VAL) && isnormal(X(2)) && !isnormal(1e-310 * X(2)),
           "isnan isinf isfinite isnormal");
    /* -0.0 compares equal to 0, so the sign has to be read with signbit. */
    expect(signbit(-0.0 * X(2)) && !signbit(X(2)) && signbit(-HUGE_VALF), "signbit");
    expect(fabs(M_PI - 4 * atan(X(2))) < 1e-15 && fabs(M_E - exp(X(2))) < 1e-15 &&
               fabs(M_SQRT2 - sqrt(X(0))) < 1e-15 && fabs(M_LN2 - log(X(0))) < 1e-15,
           "M_PI M_E M_SQRT2 M_LN2");
    return failed;
}
