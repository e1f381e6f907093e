/* cbrtf.c: cbrt in float, from the double cbrt (narrow.h says why). */
#include "narrow.h"

float cbrtf(float x) { return vorn_narrow(cbrt(x)); }
