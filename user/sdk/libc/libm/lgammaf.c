/* lgammaf.c: lgamma in float, from the double lgamma (narrow.h says why). */
#include "narrow.h"

float lgammaf(float x) { return vorn_narrow(lgamma(x)); }
