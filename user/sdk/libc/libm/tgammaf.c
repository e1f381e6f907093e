/* tgammaf.c: tgamma in float, from the double tgamma (narrow.h says why). */
#include "narrow.h"

float tgammaf(float x) { return vorn_narrow(tgamma(x)); }
