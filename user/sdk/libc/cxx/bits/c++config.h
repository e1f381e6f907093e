// bits/c++config.h: libstdc++'s configuration (Debian's, made for glibc on
// Linux) with every promise about the host system withdrawn that Vorn's C
// library does not keep. The compiler's own file comes first and defines the
// rest: the ABI, the namespaces, the language levels. Kept are the C99 parts
// the SDK's headers declare (stdint, inttypes' strtoimax and imaxdiv, strtoll
// and the other C99 stdlib and stdio names, isblank), aligned_alloc, and the
// float/double/long double math names, which math.h declares. Withdrawn:
// threads (programs have one; shared_ptr then counts without atomics), wide
// characters and mbstate_t, locales, the POSIX and Linux headers and calls
// (unistd.h, futexes, clocks, files, sockets), thread-local storage and
// quick_exit.
#ifndef VORN_CXX_CONFIG_H
#define VORN_CXX_CONFIG_H

#include_next <bits/c++config.h>

// No explicit instantiations come with the SDK (there is no libstdc++ to
// hold them): without the extern template declarations, every member of
// basic_string<char>, allocator<char> and the other class templates that a
// program uses is instantiated in the program itself.
#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE 0

#undef _GLIBCXX_HAS_GTHREADS
#undef _GLIBCXX_USE_C99_WCHAR
#undef _GLIBCXX_HAVE_ARC4RANDOM
#undef _GLIBCXX_HAVE_ARPA_INET_H
#undef _GLIBCXX_HAVE_AT_QUICK_EXIT
#undef _GLIBCXX_HAVE_COMPLEX_H
#undef _GLIBCXX_HAVE_DIRENT_H
#undef _GLIBCXX_HAVE_DIRFD
#undef _GLIBCXX_HAVE_DLFCN_H
#undef _GLIBCXX_HAVE_ENDIAN_H
#undef _GLIBCXX_HAVE_EXECINFO_H
#undef _GLIBCXX_HAVE_FCNTL_H
#undef _GLIBCXX_HAVE_FDOPENDIR
#undef _GLIBCXX_HAVE_FENV_H
#undef _GLIBCXX_HAVE_GETENTROPY
#undef _GLIBCXX_HAVE_GETIPINFO
#undef _GLIBCXX_HAVE_GETS
#undef _GLIBCXX_HAVE_ICONV
#undef _GLIBCXX_HAVE_ISWBLANK
#undef _GLIBCXX_HAVE_LC_MESSAGES
#undef _GLIBCXX_HAVE_LIBINTL_H
#undef _GLIBCXX_HAVE_LIMIT_AS
#undef _GLIBCXX_HAVE_LIMIT_DATA
#undef _GLIBCXX_HAVE_LIMIT_FSIZE
#undef _GLIBCXX_HAVE_LIMIT_RSS
#undef _GLIBCXX_HAVE_LIMIT_VMEM
#undef _GLIBCXX_HAVE_LINK
#undef _GLIBCXX_HAVE_LINK_H
#undef _GLIBCXX_HAVE_LINUX_FUTEX
#undef _GLIBCXX_HAVE_LINUX_RANDOM_H
#undef _GLIBCXX_HAVE_LINUX_TYPES_H
#undef _GLIBCXX_HAVE_LOCALE_H
#undef _GLIBCXX_HAVE_MBSTATE_T
#undef _GLIBCXX_HAVE_MEMALIGN
#undef _GLIBCXX_HAVE_MEMORY_H
#undef _GLIBCXX_HAVE_NETDB_H
#undef _GLIBCXX_HAVE_NETINET_IN_H
#undef _GLIBCXX_HAVE_NETINET_TCP_H
#undef _GLIBCXX_HAVE_OPENAT
#undef _GLIBCXX_HAVE_POLL
#undef _GLIBCXX_HAVE_POLL_H
#undef _GLIBCXX_HAVE_POSIX_MEMALIGN
#undef _GLIBCXX_HAVE_POSIX_SEMAPHORE
#undef _GLIBCXX_HAVE_QUICK_EXIT
#undef _GLIBCXX_HAVE_READLINK
#undef _GLIBCXX_HAVE_SECURE_GETENV
#undef _GLIBCXX_HAVE_SETENV
#undef _GLIBCXX_HAVE_SOCKATMARK
#undef _GLIBCXX_HAVE_STRERROR_L
#undef _GLIBCXX_HAVE_STRERROR_R
#undef _GLIBCXX_HAVE_STRINGS_H
#undef _GLIBCXX_HAVE_STRUCT_DIRENT_D_TYPE
#undef _GLIBCXX_HAVE_STRXFRM_L
#undef _GLIBCXX_HAVE_SYMLINK
#undef _GLIBCXX_HAVE_SYS_IOCTL_H
#undef _GLIBCXX_HAVE_SYS_IPC_H
#undef _GLIBCXX_HAVE_SYS_PARAM_H
#undef _GLIBCXX_HAVE_SYS_RESOURCE_H
#undef _GLIBCXX_HAVE_SYS_SDT_H
#undef _GLIBCXX_HAVE_SYS_SEM_H
#undef _GLIBCXX_HAVE_SYS_SOCKET_H
#undef _GLIBCXX_HAVE_SYS_STATVFS_H
#undef _GLIBCXX_HAVE_SYS_STAT_H
#undef _GLIBCXX_HAVE_SYS_SYSINFO_H
#undef _GLIBCXX_HAVE_SYS_TIME_H
#undef _GLIBCXX_HAVE_SYS_TYPES_H
#undef _GLIBCXX_HAVE_SYS_UIO_H
#undef _GLIBCXX_HAVE_S_ISREG
#undef _GLIBCXX_HAVE_TGMATH_H
#undef _GLIBCXX_HAVE_TIMESPEC_GET
#undef _GLIBCXX_HAVE_TLS
#undef _GLIBCXX_HAVE_TRUNCATE
#undef _GLIBCXX_HAVE_UCHAR_H
#undef _GLIBCXX_HAVE_UNISTD_H
#undef _GLIBCXX_HAVE_UNLINKAT
#undef _GLIBCXX_HAVE_USELOCALE
#undef _GLIBCXX_HAVE_UTIME_H
#undef _GLIBCXX_HAVE_VFWSCANF
#undef _GLIBCXX_HAVE_VSWSCANF
#undef _GLIBCXX_HAVE_VWSCANF
#undef _GLIBCXX_HAVE_WCHAR_H
#undef _GLIBCXX_HAVE_WCSTOF
#undef _GLIBCXX_HAVE_WCTYPE_H
#undef _GLIBCXX_HAVE_WRITEV
#undef _GLIBCXX_HAVE___CXA_THREAD_ATEXIT_IMPL
#undef _GLIBCXX_USE_C99_COMPLEX_TR1
#undef _GLIBCXX_USE_C99_FENV_TR1
#undef _GLIBCXX_USE_C99_INTTYPES_WCHAR_T_TR1
#undef _GLIBCXX_USE_CLOCK_MONOTONIC
#undef _GLIBCXX_USE_CLOCK_REALTIME
#undef _GLIBCXX_USE_DEV_RANDOM
#undef _GLIBCXX_USE_FCHMOD
#undef _GLIBCXX_USE_FCHMODAT
#undef _GLIBCXX_USE_GETTIMEOFDAY
#undef _GLIBCXX_USE_GET_NPROCS
#undef _GLIBCXX_USE_LFS
#undef _GLIBCXX_USE_LSTAT
#undef _GLIBCXX_USE_NANOSLEEP
#undef _GLIBCXX_USE_NLS
#undef _GLIBCXX_USE_PTHREAD_COND_CLOCKWAIT
#undef _GLIBCXX_USE_PTHREAD_MUTEX_CLOCKLOCK
#undef _GLIBCXX_USE_PTHREAD_RWLOCK_CLOCKLOCK
#undef _GLIBCXX_USE_PTHREAD_RWLOCK_T
#undef _GLIBCXX_USE_RANDOM_TR1
#undef _GLIBCXX_USE_REALPATH
#undef _GLIBCXX_USE_SCHED_YIELD
#undef _GLIBCXX_USE_SC_NPROCESSORS_ONLN
#undef _GLIBCXX_USE_SENDFILE
#undef _GLIBCXX_USE_ST_MTIM
#undef _GLIBCXX_USE_TMPNAM
#undef _GLIBCXX_USE_UTIME
#undef _GLIBCXX_USE_UTIMENSAT
#undef _GLIBCXX_USE_WCHAR_T
#undef _GLIBCXX_USE_C11_UCHAR_CXX11
#undef _GLIBCXX_USE_UCHAR_C8RTOMB_MBRTOC8_CXX20
#undef _GLIBCXX_USE_UCHAR_C8RTOMB_MBRTOC8_FCHAR8_T

#endif
