/* remquof.c: the remainder of x/y and the quotient's sign and low bits, from
 * the double remquo, whose remainder of two floats is exact and a float
 * (newlib's remquof gives the quotient the wrong sign, e.g. for -3/3). */
#include <math.h>

float remquof(float x, float y, int* quotient) { return (float)remquo(x, y, quotient); }
