// bits/gthr-default.h: the thread model of libstdc++'s headers. A Vorn
// program has one thread (there are no POSIX threads and no pthread.h), so
// the library's own single-threaded model stands in for Debian's POSIX one:
// its locks do nothing and shared_ptr counts without atomic operations.
#include <bits/gthr-single.h>
