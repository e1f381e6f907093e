/* tanf.c: tan in float, from the double tan (narrow.h says why). */
#include "narrow.h"

float tanf(float x) { return vorn_narrow(tan(x)); }
