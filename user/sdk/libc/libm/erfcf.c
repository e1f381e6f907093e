/* erfcf.c: erfc in float, from the double erfc (narrow.h says why). */
#include "narrow.h"

float erfcf(float x) { return vorn_narrow(erfc(x)); }
