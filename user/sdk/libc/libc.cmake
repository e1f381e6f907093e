# The SDK's C library: its headers (include/) and sources (src/), listed here
# for the recipes (vorn_user.cmake builds one archive per toolchain) and for
# the host tests (tests/libc).
set(VORN_LIBC_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/include CACHE INTERNAL "")
set(VORN_LIBC_SRC ${CMAKE_CURRENT_LIST_DIR}/src CACHE INTERNAL "")

# Each source is one member of the archive, so a program links only the parts
# it uses (a program that prints nothing links no stdio, one that allocates
# nothing has no heap region).
set(VORN_LIBC_PORTABLE_SOURCES
    mem.c memmove.c strlen.c strcmp.c strcpy.c strchr.c strspn.c strdup.c ctype.c errno.c
    strtol.c abs.c qsort.c malloc.c realloc.c heap_region.c format.c printf.c)
list(TRANSFORM VORN_LIBC_PORTABLE_SOURCES PREPEND ${VORN_LIBC_SRC}/)
# Parts that make system calls, and the C++ runtime.
set(VORN_LIBC_MACHINE_SOURCES stdio.c fputs.c fprintf.c exit.c atexit.c abort.c assert.c new.cpp cxa.cpp)
list(TRANSFORM VORN_LIBC_MACHINE_SOURCES PREPEND ${VORN_LIBC_SRC}/)
set(VORN_LIBC_SOURCES ${VORN_LIBC_PORTABLE_SOURCES} ${VORN_LIBC_MACHINE_SOURCES}
    CACHE INTERNAL "")
include(${CMAKE_CURRENT_LIST_DIR}/libm.cmake)

# The host tests build the portable parts with their public names prefixed
# (src/host_names.h) and the heap check.
set(VORN_LIBC_HOST_SOURCES ${VORN_LIBC_PORTABLE_SOURCES} ${VORN_LIBC_SRC}/heap_check.c
    CACHE INTERNAL "")
