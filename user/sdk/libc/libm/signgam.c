/* signgam.c: the sign of gamma of lgamma's and lgammaf's last argument. */
#include <math.h>

int signgam;
