# The SDK's C library: its headers (include/) and sources (src/), listed here
# for the recipes (vorn_user.cmake builds one archive per toolchain) and for
# the host tests (tests/libc).
set(VORN_LIBC_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/include CACHE INTERNAL "")
# C++'s: the SDK's replacements for the C++ library's system-describing
# headers (vorn_user.cmake puts them in front of the C++ library's own).
set(VORN_LIBC_CXX_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/cxx CACHE INTERNAL "")
set(VORN_LIBC_SRC ${CMAKE_CURRENT_LIST_DIR}/src CACHE INTERNAL "")

# Each source is one member of the archive, so a program links only the parts
# it uses (a program that prints nothing links no stdio, one that allocates
# nothing has no heap region). Every C source of src/ is a member, built for
# programs and for the host tests alike, unless a list below names it: a new
# function's file needs no line here.
file(GLOB VORN_LIBC_C_FILES CONFIGURE_DEPENDS ${VORN_LIBC_SRC}/*.c)
file(GLOB VORN_LIBC_CXX_FILES CONFIGURE_DEPENDS ${VORN_LIBC_SRC}/*.cpp)
# Parts that make system calls, and the C++ runtime: built for programs only.
set(VORN_LIBC_MACHINE_SOURCES stdio.c fputs.c fprintf.c exit.c atexit.c abort.c assert.c new.cpp
    cxa.cpp stdio_files.c cxx_throw.cpp cxx_throw_fmt.cpp perror.c clock.c)
list(TRANSFORM VORN_LIBC_MACHINE_SOURCES PREPEND ${VORN_LIBC_SRC}/)
# The sources that use floating-point registers: they read double arguments
# (the variadic functions that may be passed one save the vector registers on
# entry; fpformat.c reads them) or make floating-point results. The rest of
# the library is built with general registers only.
set(VORN_LIBC_FP_SOURCES fpformat.c strtod.c printf.c fprintf.c stdio.c)
list(TRANSFORM VORN_LIBC_FP_SOURCES PREPEND ${VORN_LIBC_SRC}/)
set(VORN_LIBC_FP_SOURCES ${VORN_LIBC_FP_SOURCES} CACHE INTERNAL "")
# Portable parts that use the vector registers (SSE2), which the recipes
# compile apart from the rest (without -mgeneral-regs-only): strcmp, memcmp
# and memchr for speed (-O2), strlen for size (-Os: every program that prints
# a %s links it, and the test libc.image_pages holds such a program to one
# page of code).
set(VORN_LIBC_VECTOR_FAST_SOURCES ${VORN_LIBC_SRC}/strcmp_sse2.c ${VORN_LIBC_SRC}/mem_sse2.c
    CACHE INTERNAL "")
set(VORN_LIBC_VECTOR_SMALL_SOURCES ${VORN_LIBC_SRC}/strlen_sse2.c CACHE INTERNAL "")
# Definitions the C++ library's headers leave to its binary, compiled as a
# program's C++ is (they need whole C++ headers, which the library's
# general-registers-only flags would refuse).
set(VORN_LIBC_CXX_SOURCES cxx_placeholders.cpp cxx_tree.cpp cxx_list.cpp cxx_hashtable.cpp
    cxx_shared_ptr.cpp)
list(TRANSFORM VORN_LIBC_CXX_SOURCES PREPEND ${VORN_LIBC_SRC}/)
set(VORN_LIBC_CXX_SOURCES ${VORN_LIBC_CXX_SOURCES} CACHE INTERNAL "")
# The host tests' heap check.
set(VORN_LIBC_HOST_ONLY_SOURCES ${VORN_LIBC_SRC}/heap_check.c)
# The portable parts: every other C source. A C++ source belongs to a list.
set(VORN_LIBC_PORTABLE_SOURCES ${VORN_LIBC_C_FILES})
list(REMOVE_ITEM VORN_LIBC_PORTABLE_SOURCES ${VORN_LIBC_MACHINE_SOURCES}
    ${VORN_LIBC_VECTOR_FAST_SOURCES} ${VORN_LIBC_VECTOR_SMALL_SOURCES}
    ${VORN_LIBC_HOST_ONLY_SOURCES})
set(unlisted ${VORN_LIBC_CXX_FILES})
list(REMOVE_ITEM unlisted ${VORN_LIBC_MACHINE_SOURCES} ${VORN_LIBC_CXX_SOURCES})
if(unlisted)
    message(FATAL_ERROR "${unlisted}: a C++ source of the C library is in no list of "
        "${CMAKE_CURRENT_LIST_FILE} (VORN_LIBC_MACHINE_SOURCES or VORN_LIBC_CXX_SOURCES)")
endif()
set(VORN_LIBC_SOURCES ${VORN_LIBC_PORTABLE_SOURCES} ${VORN_LIBC_MACHINE_SOURCES}
    CACHE INTERNAL "")
include(${CMAKE_CURRENT_LIST_DIR}/libm.cmake)

# The host tests build the portable parts with their public names prefixed
# (the renames libc_names.py makes from the headers), the heap check, and the
# exit list (atexit.c makes no system call; the tests run it through the hook
# exit calls).
set(VORN_LIBC_HOST_SOURCES ${VORN_LIBC_PORTABLE_SOURCES} ${VORN_LIBC_VECTOR_FAST_SOURCES}
    ${VORN_LIBC_VECTOR_SMALL_SOURCES} ${VORN_LIBC_HOST_ONLY_SOURCES} ${VORN_LIBC_SRC}/atexit.c
    CACHE INTERNAL "")
# The C library's public names are the ones its headers declare:
# libc_names.py reads them (with the exceptions of name_exceptions.tsv) into
# the host build's renames (each name NAME becomes vl_NAME: host_names.h for
# the C library, libm_host_names.h for math.h's functions, included first in
# every host-built source) and the host tests' declarations (tests/libc's
# vl.hpp and vl_math.hpp), so a public function of the library is its header
# line and its source. Test libc.host_names fails when the host build defines
# a public name no header declares (it would clash with the host's own C
# library) or a header declares a name the library does not define.
set(VORN_LIBC_NAMES ${CMAKE_CURRENT_LIST_DIR}/libc_names.py CACHE INTERNAL "")
file(GLOB headers CONFIGURE_DEPENDS ${VORN_LIBC_INCLUDE}/*.h)
set(VORN_LIBC_NAMES_INPUTS ${headers} ${VORN_LIBC_NAMES}
    ${CMAKE_CURRENT_LIST_DIR}/name_exceptions.tsv CACHE INTERNAL "")
