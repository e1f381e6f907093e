// bits/os_defines.h: what libstdc++'s headers are told of the operating
// system. Debian's file asks glibc's <features.h> for its version; Vorn's C
// library has none of that, and declares no obsolete isinf(double) or
// isnan(double) that <cmath> would have to step around.
#ifndef _GLIBCXX_OS_DEFINES
#define _GLIBCXX_OS_DEFINES 1

#define _GLIBCXX_NO_OBSOLETE_ISINF_ISNAN_DYNAMIC 1
#define _GLIBCXX_GTHREAD_USE_WEAK 0

#endif
