/* sincos.c: sine and cosine of one argument, which gcc calls in hosted code
 * for a sin(x) and a cos(x) of the same x. */
#include <math.h>

void sincos(double x, double* s, double* c) {
    *s = sin(x);
    *c = cos(x);
}

void sincosf(float x, float* s, float* c) {
    *s = sinf(x);
    *c = cosf(x);
}
