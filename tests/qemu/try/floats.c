/* Floating point in formatted I/O: a table of printf conversions, strtod
 * and sscanf results, printed the same under Vorn and on the host (the test
 * compiles it with the host's compiler and C library too). Exits with the
 * number of sscanf assignments. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

/* Pairs a printf format with the one double it consumes, so a table entry must not use an L
   modifier or a * width. main prints this table first, then parses a list of strings with strtod,
   reporting how far each parse got and whether it set ERANGE. Last come the sscanf calls, whose
   return values add up in assigned. */
struct conversion {
    const char* format;
    double value;
};

int main(void) {
    const double inf = strtod("inf", NULL);
    const double nan = strtod("nan", NULL);
    const struct conversion conversions[] = {
        {"%f", 3.14159},   {"%.3f", 2.0005},   {"%e", 1e23},
        {"%g", 0.0001},    {"%g", 1e-5},       {"%.17g", 0.1},
        {"%.2f", 1.005},   {"%a", 1.0},        {"%.0f", 2.5},
        {"%+08.2f", -1.5}, {"%-12e|", 5e-324}, {"%#.0e", 12345.0},
        {"%G", 1e100},     {"%.60f", 0.1},     {"%f", 1.7976931348623157e308},
        {"%10.4g", inf},   {"%f", -nan},       {"% .3A", 0.3},
        {"%#g", 999999.5},
    };
    for (size_t i = 0; i < sizeof conversions / sizeof conversions[0]; ++i) {
        printf("printf(\"%s\") = [", conversions[i].format);
        printf(conversions[i].format, conversions[i].value);
        printf("]\n");
    }
    /* Long doubles need their own call because the table holds doubles, in which 1e-4000 would
       already be zero. */
    printf("%%Lf %.25Lf %%Le %Le %%La %La\n", 1.1L, 1e-4000L, 3.0L);

    /* Covers partial reads and range limits: "  -2.5e-3x" stops after 9 characters, "0x" yields 0
       from its first character alone, and "abc" reads nothing. */
    const char* const numbers[] = {"3.14159",
                                   "  -2.5e-3x",
                                   "0x1.8p3",
                                   "1e400",
                                   "4.9e-324",
                                   "nan(7)",
                                   "-Infinity",
                                   "1.7976931348623159e308",
                                   "2.2250738585072011e-308",
                                   "0x",
                                   "abc"};
    for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; ++i) {
        char* end;
        /* strtod does not clear errno on success, so without this the ERANGE from "1e400" would
           mark the following lines too. */
        errno = 0;
        const double d = strtod(numbers[i], &end);
        printf("strtod(\"%s\") = %.17g %a, %d read%s\n", numbers[i], d, d, (int)(end - numbers[i]),
               errno == ERANGE ? ", ERANGE" : "");
    }
    printf("strtof(\"0.1\") = %.9g, strtold(\"0.1\") = %.21Lg, atof(\"7e-1\") = %g\n",
           (double)strtof("0.1", NULL), strtold("0.1", NULL), atof("7e-1"));

    int assigned = 0;
    int i1 = 0, i2 = 0, n = 0;
    float f = 0;
    double d = 0;
    long double ld = 0;
    char word[16] = "", set[16] = "";
    /* %i takes the base from the prefix, so -0x1f is -31. %n stores the 21 characters consumed but
       is not counted, so r is 4; %15s leaves room for the terminator. */
    int r = sscanf("  42 -0x1f 2.5e2 word", "%d %i %lf %15s%n", &i1, &i2, &d, word, &n);
    printf("sscanf: %d: %d %d %g %s %d\n", r, i1, i2, d, word, n);
    assigned += r;
    /* The set stops at the bracket, after 7 characters. */
    r = sscanf("1.5,abc]rest", "%f,%15[a-c]%n", &f, set, &n);
    printf("sscanf: %d: %g %s %d\n", r, (double)f, set, n);
    assigned += r;
    /* The starred conversion reads "inf" without storing or counting it, so r is 1. */
    r = sscanf("0x1p-2 inf", "%La %*f", &ld);
    printf("sscanf: %d: %Lg\n", r, ld);
    assigned += r;
    /* Empty input returns EOF, which is negative and is left out of the total of 4 + 2 + 1 = 7. */
    r = sscanf("", "%d", &i1);
    printf("sscanf: %d\n", r);
    return assigned;
}
