/* erff.c: erf in float, from the double erf (narrow.h says why). */
#include "narrow.h"

float erff(float x) { return vorn_narrow(erf(x)); }
