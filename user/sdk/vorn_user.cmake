# Recipes for Vorn user programs and libraries, with either compiler family:
#
#   vorn_user_program(NAME KIND static|pie TOOLCHAIN llvm|gnu SOURCES src...
#                     [LIBS lib...] [HEAP_SIZE size])
#   vorn_user_library(NAME TOOLCHAIN llvm|gnu SOURCES src... [LIBS lib...])
#
# llvm is clang/clang++ with lld, gnu is Debian's gcc/g++ with GNU ld. Outputs
# go to ${VORN_USER_OUT}/<toolchain>/bin/NAME and .../<toolchain>/lib/libNAME.so;
# LIBS names libraries of the same toolchain (NAME without lib and .so), every
# one the program loads, the libraries' own included. Each output is a CMake
# target, built only for what needs it (a ramdisk, the tests):
# user.<toolchain>.NAME for a program,
# user.<toolchain>.libNAME for a library, e.g.
#
#   vorn_user_library(vbase TOOLCHAIN gnu SOURCES vbase.c)     # user.gnu.libvbase
#   vorn_user_program(dynprog KIND pie TOOLCHAIN gnu SOURCES dynprog.cpp
#                     LIBS vtop vbase)                         # user.gnu.dynprog
#
# and the global properties VORN_USER_OBJECTS and VORN_USER_TARGETS collect
# the outputs' paths and targets.
# COMPILE_OPTIONS adds flags to every compile of that output (after the
# recipe's own, so -O0 there wins over -O2), LINK_OPTIONS to its link.
# Every compile has -O2 -g -Wall -Wextra; -Werror only inside the Vorn tree.
#
# The C library (libc/: string.h, strings.h, stdlib.h, stdio.h, ctype.h,
# assert.h, setjmp.h, time.h, math.h, C++'s runtime) is built once per
# toolchain as a static archive and linked into every program, never into a
# library. Every compile sees its headers and the compiler's own freestanding
# ones (stddef.h, stdint.h, stdarg.h, stdbool.h, float.h, and the vector
# intrinsics' emmintrin.h) and no others: -nostdinc, then libc/include, then
# the compiler's include directory; C++ also the C++ library's headers before
# them (_vorn_user_includes). The compiler's libgcc.a ends every link. A
# library's calls into the C library stay undefined and the kernel resolves
# them in the program, which comes first in its search: the linker exports
# from a program every symbol that the libraries on its link line use (and
# pulls those parts out of the archive), so a program and its libraries
# share one heap and one stdout. HEAP_SIZE sets the program's heap region
# (bytes, or a number with K or M; rounded up to a multiple of 16, at least
# 48 bytes, at most 1 GiB); the default is VORN_HEAP_DEFAULT in stdlib.h,
# 1 MiB. Every page of it is a page the kernel clears when it starts the
# program.
#
# The kernel links programs itself (there is no user-space loader): it loads
# the program and the libraries it needs, applies relocations of the types
# NONE, 64, GLOB_DAT, JUMP_SLOT and RELATIVE and refuses every other type,
# then jumps to the entry. The flags below are what keeps the output inside
# that set:
#   - everything that is not a static program is compiled with -fPIC, programs
#     included: -fPIE lets g++ read a library's data directly and the linker
#     then needs R_X86_64_COPY;
#   - -z now: every binding is made before the program runs, as the kernel
#     does anyway;
#   - --no-dynamic-linker: no PT_INTERP, nothing names an interpreter;
#   - one 4 KiB page per loadable segment boundary (lld's
#     -z separate-loadable-segments; GNU ld does it with separate-code, its
#     default here): the kernel loads a page two segments share as well, but
#     gives it both segments' protections, so code and data in one page would
#     leave that page writable and executable at once;
#   - clang libraries get -fsemantic-interposition, so a symbol the program
#     also defines is reached through a relocation (and the program's wins);
#   - --build-id=none, and no unwind tables (nothing unwinds);
#   - section headers are kept (no stripping): the kernel counts dynamic
#     symbols from the .dynsym section header.

# Cached so that the functions work from any folder (tests/user builds its
# fixtures with them). The tree is found from this file, so a project of its
# own can include it too (./vorn try builds a scratch project that does).
set(VORN_USER_SDK ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")
get_filename_component(tree ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
set(VORN_USER_TREE ${tree} CACHE INTERNAL "")
set(VORN_USER_OUT ${CMAKE_BINARY_DIR}/user CACHE INTERNAL "")

find_program(VORN_GCC gcc)
find_program(VORN_GXX g++)

# A program's own sources are compiled for a hosted implementation, as a
# user's program is anywhere: main is main (falling off its end returns 0,
# in C and in C++ with both compilers), and the compilers may call the C
# library's functions for what the source spells otherwise (puts for a
# printf of a plain line, memcpy for a copying loop, bcmp, stpcpy, mempcpy,
# sincos), which the library has. The library itself, which must not call
# itself for its own loops, is compiled freestanding (VORN_USER_RUNTIME_FLAGS).
set(VORN_USER_COMMON_FLAGS
    -O2 -g -fno-stack-protector -fno-asynchronous-unwind-tables
    -fno-unwind-tables -Wall -Wextra CACHE INTERNAL "")
set(VORN_USER_RUNTIME_FLAGS -ffreestanding CACHE INTERNAL "")
# Warnings are shown, never fatal, in a program of one's own; in the Vorn
# tree's own programs and libraries, and in the C library wherever it is
# built, they are errors.
get_filename_component(source_real ${CMAKE_SOURCE_DIR} REALPATH)
get_filename_component(tree_real ${VORN_USER_TREE} REALPATH)
if(source_real STREQUAL tree_real)
    set(VORN_USER_WARNINGS_FATAL -Werror CACHE INTERNAL "")
else()
    set(VORN_USER_WARNINGS_FATAL "" CACHE INTERNAL "")
endif()
set(VORN_USER_CXX_FLAGS -std=c++20 -fno-exceptions -fno-rtti CACHE INTERNAL "")
set(VORN_USER_C_FLAGS -std=c11 CACHE INTERNAL "")
set(VORN_USER_LINK_FLAGS
    -nostdlib -Wl,--build-id=none -Wl,-z,max-page-size=4096 -Wl,-z,now CACHE INTERNAL "")

include(${CMAKE_CURRENT_LIST_DIR}/libc/libc.cmake)

# The numbers header vorn_syscalls.h and the wrappers vorn.h includes,
# vorn_calls.h (both in VORN_USER_GEN), from the kernel's own call table: in
# the Vorn tree the kernel's build makes them in the same step as the kernel's
# headers (target syscall_ids, kernel/orik/kelt/syscall); a project built
# against the SDK alone makes them here.
if(TARGET syscall_ids)
    set(VORN_USER_GEN ${VORN_SYSCALLS_SDK_DIR} CACHE INTERNAL "")
    add_custom_target(user.sdk)
    add_dependencies(user.sdk syscall_ids)
else()
    set(VORN_USER_GEN ${VORN_USER_OUT}/sdk CACHE INTERNAL "")
    set(VORN_SYSCALL_TABLE ${VORN_USER_TREE}/kernel/orik/kelt/syscall/syscall_ids.tsv)
    add_custom_command(
        OUTPUT ${VORN_USER_GEN}/vorn_syscalls.h ${VORN_USER_GEN}/vorn_calls.h
        COMMAND ${CMAKE_COMMAND} -DIN=${VORN_SYSCALL_TABLE} -DSDK_OUT=${VORN_USER_GEN}/vorn_syscalls.h
                -DCALLS_OUT=${VORN_USER_GEN}/vorn_calls.h
                -P ${VORN_USER_TREE}/cmake/gen_syscall_ids.cmake
        DEPENDS ${VORN_SYSCALL_TABLE} ${VORN_USER_TREE}/cmake/gen_syscall_ids.cmake
                ${VORN_USER_TREE}/cmake/generator.cmake
        COMMENT "Generating vorn_syscalls.h and vorn_calls.h")
    add_custom_target(user.sdk DEPENDS ${VORN_USER_GEN}/vorn_syscalls.h
                                       ${VORN_USER_GEN}/vorn_calls.h)
endif()

# _vorn_user_tools(TOOLCHAIN CC CXX LINKER_FLAGS): the drivers of one family.
function(_vorn_user_tools toolchain cc cxx ldflags)
    if(toolchain STREQUAL "llvm")
        set(${cc} ${CMAKE_C_COMPILER} --target=x86_64-linux-gnu PARENT_SCOPE)
        set(${cxx} ${CMAKE_CXX_COMPILER} --target=x86_64-linux-gnu PARENT_SCOPE)
        set(${ldflags} -fuse-ld=lld -Wl,-z,separate-loadable-segments PARENT_SCOPE)
    elseif(toolchain STREQUAL "gnu")
        if(NOT VORN_GCC OR NOT VORN_GXX)
            message(FATAL_ERROR "gcc and g++ are needed for the gnu user recipe (./vorn setup)")
        endif()
        set(${cc} ${VORN_GCC} PARENT_SCOPE)
        set(${cxx} ${VORN_GXX} PARENT_SCOPE)
        set(${ldflags} -fuse-ld=bfd -Wl,-z,separate-code PARENT_SCOPE)
    else()
        message(FATAL_ERROR "unknown user toolchain '${toolchain}' (llvm or gnu)")
    endif()
endfunction()

# _vorn_user_includes(TOOLCHAIN VAR CXX_VAR [RUNTIME_VAR]): the include flags
# of every compile of that family, C (VAR) and C++ (CXX_VAR): the C library's
# headers, then the compiler's own. C++ sees in front of them the C++
# library's headers of the compiler's installation (libstdc++'s, which clang
# finds too), and in front of those the SDK's few replacements for the ones
# that describe the host system (libc/cxx: its configuration, locale and
# thread model): the header-only parts of the C++ library then stand on
# Vorn's C library.
function(_vorn_user_includes toolchain var cxx_var)
    set(runtime_var ${ARGN})
    if(NOT DEFINED VORN_USER_CC_INCLUDE_${toolchain})
        if(toolchain STREQUAL "llvm")
            execute_process(COMMAND ${CMAKE_C_COMPILER} -print-resource-dir
                OUTPUT_VARIABLE dir OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
            set(dir ${dir}/include)
        else()
            execute_process(COMMAND ${VORN_GCC} -print-file-name=include
                OUTPUT_VARIABLE dir OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        endif()
        if(NOT EXISTS ${dir}/stddef.h)
            message(FATAL_ERROR "no stddef.h in ${dir}, the ${toolchain} compiler's include directory")
        endif()
        set(VORN_USER_CC_INCLUDE_${toolchain} ${dir} CACHE INTERNAL "")
    endif()
    if(NOT DEFINED VORN_USER_CXX_INCLUDE_${toolchain})
        _vorn_user_tools(${toolchain} cc cxx ldflags)
        _vorn_user_cxx_dirs("${cxx}" dirs)
        set(VORN_USER_CXX_INCLUDE_${toolchain} ${dirs} CACHE INTERNAL "")
    endif()
    set(c_flags -isystem ${VORN_LIBC_INCLUDE} -isystem ${VORN_USER_CC_INCLUDE_${toolchain}}
        -I${VORN_USER_SDK} -I${VORN_USER_GEN})
    set(library_flags "")
    foreach(dir ${VORN_USER_CXX_INCLUDE_${toolchain}})
        list(APPEND library_flags -isystem ${dir})
    endforeach()
    set(cxx_flags -nostdinc++ -isystem ${VORN_LIBC_CXX_INCLUDE} ${library_flags})
    set(${var} -nostdinc ${c_flags} PARENT_SCOPE)
    set(${cxx_var} -nostdinc ${cxx_flags} ${c_flags} PARENT_SCOPE)
    # The C library's own C++ sources (its runtime: new, the throw hooks)
    # take only a few C++ library headers (<new>, bits/functexcept.h) and
    # see the C headers first: the C++ library's stdlib.h and friends pull
    # in long double overloads, which clang refuses under the library's
    # -mgeneral-regs-only.
    if(runtime_var)
        set(${runtime_var} -nostdinc -nostdinc++ -isystem ${VORN_LIBC_CXX_INCLUDE} ${c_flags}
            ${library_flags} PARENT_SCOPE)
    endif()
endfunction()

# _vorn_user_cxx_dirs(DRIVER VAR): the C++ library's header directories the
# driver searches (those of its own search list with c++ in their path, in
# its order), with a stop when it has none: g++ without libstdc++'s headers
# (Debian's libstdc++-12-dev, which g++ brings).
function(_vorn_user_cxx_dirs driver var)
    execute_process(COMMAND ${driver} -E -x c++ -v -
        INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE log COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE ".*#include <...> search starts here:\n" "" log "${log}")
    string(REGEX REPLACE "\nEnd of search list\\..*" "" log "${log}")
    string(REPLACE "\n" ";" lines "${log}")
    set(dirs "")
    foreach(line ${lines})
        string(STRIP "${line}" dir)
        if(dir MATCHES "/c\\+\\+/")
            get_filename_component(dir ${dir} REALPATH)
            list(APPEND dirs ${dir})
        endif()
    endforeach()
    if(NOT dirs)
        message(FATAL_ERROR
            "${driver} searches no C++ library headers (./vorn setup installs them)")
    endif()
    set(${var} ${dirs} PARENT_SCOPE)
endfunction()

# _vorn_user_compile(TOOLCHAIN OBJDIR OBJECTS_VAR CXX_VAR [RUNTIME] SOURCES srcs...
#                    FLAGS flags...):
# a compile command per source into OBJDIR; OBJECTS_VAR gets the objects,
# CXX_VAR whether any source is C++. RUNTIME: the C library's own sources.
function(_vorn_user_compile toolchain objdir objects_var cxx_var)
    cmake_parse_arguments(C "RUNTIME" "" "SOURCES;FLAGS" ${ARGN})
    _vorn_user_tools(${toolchain} cc cxx ldflags)
    _vorn_user_includes(${toolchain} c_includes cxx_includes runtime_includes)
    if(C_RUNTIME)
        set(cxx_includes ${runtime_includes})
    endif()
    set(objects "")
    set(any_cxx FALSE)
    foreach(src ${C_SOURCES})
        get_filename_component(src ${src} ABSOLUTE)
        get_filename_component(base ${src} NAME)
        set(obj ${objdir}/${base}.o)
        if(src MATCHES "\\.(cpp|cc)$")
            set(driver ${cxx})
            set(lang ${VORN_USER_CXX_FLAGS})
            set(includes ${cxx_includes})
            set(any_cxx TRUE)
        else()
            set(driver ${cc})
            set(lang ${VORN_USER_C_FLAGS})
            set(includes ${c_includes})
        endif()
        add_custom_command(
            OUTPUT ${obj}
            COMMAND ${driver} ${lang} ${VORN_USER_COMMON_FLAGS} ${C_FLAGS} ${includes}
                    -MD -MF ${obj}.d -c ${src} -o ${obj}
            DEPENDS ${src} ${VORN_USER_GEN}/vorn_syscalls.h ${VORN_USER_GEN}/vorn_calls.h
            DEPFILE ${obj}.d
            COMMENT "Compiling ${toolchain} user ${base}"
            VERBATIM)
        list(APPEND objects ${obj})
    endforeach()
    set(${objects_var} ${objects} PARENT_SCOPE)
    set(${cxx_var} ${any_cxx} PARENT_SCOPE)
endfunction()

# _vorn_user_libc(TOOLCHAIN VAR START_VAR): VAR gets the C library archive of
# that family and START_VAR its start file (start.c's object, linked into
# every program like a C runtime's crt1.o), both made on first use (target
# user.<toolchain>.sdk.libc). Compiled position-independent, so static and
# position-independent programs both link them; for size (-Oz: every page of
# code is a frame the kernel clears at each start, and every byte one it
# copies; the library's pages of printf and malloc, one of them printf's
# float conversions, are held by the test libc.image_pages); with general
# registers only but for the sources that handle floating point
# (VORN_LIBC_FP_SOURCES: the float conversions, strtod, and the variadic
# printf functions, which must save the vector registers a double argument
# arrives in) and the SSE2 string functions (VORN_LIBC_VECTOR_FAST_SOURCES at
# -O2 and VORN_LIBC_VECTOR_SMALL_SOURCES at -Os); and gcc is kept from
# turning loops into calls of the functions being defined. math.h's members
# are compiled for speed: -O2 and SSE.
function(_vorn_user_libc toolchain var start_var)
    set(sdk ${VORN_USER_OUT}/${toolchain}/sdk)
    set(archive ${sdk}/libvornc.a)
    set(${var} ${archive} PARENT_SCOPE)
    if(TARGET user.${toolchain}.sdk.libc)
        get_property(start GLOBAL PROPERTY VORN_USER_START_${toolchain})
        set(${start_var} ${start} PARENT_SCOPE)
        return()
    endif()
    set(own_flags -fPIC ${VORN_USER_RUNTIME_FLAGS} -Werror -I${VORN_LIBC_SRC})
    if(toolchain STREQUAL "gnu")
        list(APPEND own_flags -fno-tree-loop-distribute-patterns)
    endif()
    set(fp_flags ${own_flags} -Oz)
    set(flags ${fp_flags} -mgeneral-regs-only)
    set(general_sources ${VORN_LIBC_SOURCES})
    list(REMOVE_ITEM general_sources ${VORN_LIBC_FP_SOURCES})
    _vorn_user_compile(${toolchain} ${VORN_USER_OUT}/${toolchain}/obj/sdk.libc objects any_cxx
        RUNTIME SOURCES ${general_sources} FLAGS ${flags})
    _vorn_user_compile(${toolchain} ${VORN_USER_OUT}/${toolchain}/obj/sdk.libc fp_objects unused
        RUNTIME SOURCES ${VORN_LIBC_FP_SOURCES} FLAGS ${fp_flags})
    list(APPEND objects ${fp_objects})
    # The string functions that use SSE2, with the vector registers.
    _vorn_user_compile(${toolchain} ${VORN_USER_OUT}/${toolchain}/obj/sdk.libc fast_objects
        unused SOURCES ${VORN_LIBC_VECTOR_FAST_SOURCES} FLAGS ${own_flags} -O2)
    _vorn_user_compile(${toolchain} ${VORN_USER_OUT}/${toolchain}/obj/sdk.libc small_objects
        unused SOURCES ${VORN_LIBC_VECTOR_SMALL_SOURCES} FLAGS ${own_flags} -Os)
    list(APPEND objects ${fast_objects} ${small_objects})
    # math.h's members (libc/libm.cmake) use SSE, so not -mgeneral-regs-only,
    # and are made for speed.
    vorn_libm_extract()
    set(libm_objdir ${VORN_USER_OUT}/${toolchain}/obj/sdk.libm)
    _vorn_user_compile(${toolchain} ${libm_objdir} newlib_objects unused
        SOURCES ${VORN_LIBM_NEWLIB_SOURCES} FLAGS -fPIC -O2 ${VORN_USER_RUNTIME_FLAGS}
        ${VORN_LIBM_NEWLIB_FLAGS})
    _vorn_user_compile(${toolchain} ${libm_objdir} own_objects unused
        SOURCES ${VORN_LIBM_OWN_SOURCES} FLAGS -fPIC -O2 ${VORN_USER_RUNTIME_FLAGS} -Werror)
    list(APPEND objects ${newlib_objects} ${own_objects})
    _vorn_user_compile(${toolchain} ${VORN_USER_OUT}/${toolchain}/obj/sdk.libc cxx_objects unused
        SOURCES ${VORN_LIBC_CXX_SOURCES} FLAGS -fPIC -Oz ${VORN_USER_RUNTIME_FLAGS} -Werror)
    list(APPEND objects ${cxx_objects})
    _vorn_user_compile(${toolchain} ${sdk} start unused SOURCES ${VORN_USER_SDK}/start.c
        FLAGS ${flags})
    set_property(GLOBAL PROPERTY VORN_USER_START_${toolchain} ${start})
    set(${start_var} ${start} PARENT_SCOPE)
    add_custom_command(
        OUTPUT ${archive}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${archive}
        COMMAND ${CMAKE_AR} qcs ${archive} ${objects}
        DEPENDS ${objects}
        COMMENT "Archiving ${toolchain} C library"
        VERBATIM)
    add_custom_target(user.${toolchain}.sdk.libc DEPENDS ${archive} ${start})
    add_dependencies(user.${toolchain}.sdk.libc user.sdk user.sdk.newlib)
endfunction()

# _vorn_heap_bytes(NAME SIZE VAR): a HEAP_SIZE (bytes, or with a K or M
# suffix: KiB, MiB) as the number of bytes heap_region.c is compiled with. A
# size past what the allocator manages (1 GiB) is cut to it here, so the
# compiler never sees a number too large for it; heap_region.c rounds the
# rest as the allocator needs.
function(_vorn_heap_bytes name size var)
    if(NOT size MATCHES "^([0-9]+)([KkMm]?)$")
        message(FATAL_ERROR "${name}: HEAP_SIZE '${size}' is not a size (bytes, or a number with K or M)")
    endif()
    set(digits ${CMAKE_MATCH_1})
    set(unit ${CMAKE_MATCH_2})
    string(REGEX REPLACE "^0+([0-9])" "\\1" digits ${digits})
    set(cap 1073741824)
    string(LENGTH ${digits} length)
    if(length GREATER 10)
        set(bytes ${cap})
    else()
        set(scale 1)
        if(unit MATCHES "[Kk]")
            set(scale 1024)
        elseif(unit MATCHES "[Mm]")
            set(scale 1048576)
        endif()
        math(EXPR bytes "${digits} * ${scale}")
        if(bytes GREATER cap)
            set(bytes ${cap})
        endif()
    endif()
    set(${var} ${bytes} PARENT_SCOPE)
endfunction()

# _vorn_user_build(NAME KIND TOOLCHAIN OUT SOURCES LIBS COMPILE_OPTIONS LINK_OPTIONS HEAP_SIZE)
function(_vorn_user_build name kind toolchain out)
    cmake_parse_arguments(U "" "HEAP_SIZE" "SOURCES;LIBS;COMPILE_OPTIONS;LINK_OPTIONS" ${ARGN})
    _vorn_user_tools(${toolchain} cc cxx ldflags)
    set(objdir ${VORN_USER_OUT}/${toolchain}/obj/${name})
    set(libdir ${VORN_USER_OUT}/${toolchain}/lib)

    if(kind STREQUAL "static")
        set(codegen -fno-pic -fno-pie)
        set(link -static)
    elseif(kind STREQUAL "pie")
        set(codegen -fPIC)
        set(link -pie -Wl,--no-dynamic-linker -Wl,--no-undefined)
    elseif(kind STREQUAL "shared")
        get_filename_component(soname ${out} NAME)
        set(codegen -fPIC)
        # clang binds a library's calls to its own functions directly unless
        # told otherwise; the kernel lets a program's definition override a
        # library's, which needs the call to go through the PLT as with gcc.
        if(toolchain STREQUAL "llvm")
            list(APPEND codegen -fsemantic-interposition)
        endif()
        set(link -shared -Wl,-soname,${soname})
        if(U_HEAP_SIZE)
            message(FATAL_ERROR "${name}: a library has no heap of its own (HEAP_SIZE)")
        endif()
    else()
        message(FATAL_ERROR "unknown user program kind '${kind}'")
    endif()

    set(libc "")
    set(start "")
    set(libc_target "")
    if(NOT kind STREQUAL "shared")
        _vorn_user_libc(${toolchain} libc start)
        set(libc_target user.${toolchain}.sdk.libc)
    endif()
    # The compiler's helper routines (libgcc.a: 128-bit division,
    # __popcountdi2 for std::popcount without -mpopcnt, ...), for both
    # families, last on every link, libraries' too: its members are hidden,
    # so each output carries the few it calls, and none of them makes a
    # system call.
    if(NOT DEFINED VORN_USER_LIBGCC_${toolchain})
        execute_process(COMMAND ${cc} -print-libgcc-file-name
            OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        get_filename_component(libgcc ${libgcc} REALPATH)
        if(NOT EXISTS ${libgcc})
            message(FATAL_ERROR "no ${libgcc}, the ${toolchain} compiler's helper library")
        endif()
        set(VORN_USER_LIBGCC_${toolchain} ${libgcc} CACHE INTERNAL "")
    endif()
    list(APPEND libc ${VORN_USER_LIBGCC_${toolchain}})
    _vorn_user_compile(${toolchain} ${objdir} objects any_cxx
        SOURCES ${U_SOURCES} FLAGS ${codegen} ${VORN_USER_WARNINGS_FATAL} ${U_COMPILE_OPTIONS})
    if(NOT "${U_HEAP_SIZE}" STREQUAL "")
        # The program's own heap region; the archive's default then stays out.
        _vorn_heap_bytes(${name} "${U_HEAP_SIZE}" heap_bytes)
        _vorn_user_compile(${toolchain} ${objdir}/heap heap_objects unused
            SOURCES ${VORN_LIBC_SRC}/heap_region.c
            FLAGS ${codegen} -Werror -I${VORN_LIBC_SRC} -DVORN_HEAP_SIZE=${heap_bytes})
        list(APPEND objects ${heap_objects})
    endif()

    set(lib_files "")
    set(lib_targets "")
    foreach(lib ${U_LIBS})
        list(APPEND lib_files ${libdir}/lib${lib}.so)
        list(APPEND lib_targets user.${toolchain}.lib${lib})
    endforeach()

    set(main_script "")
    if(any_cxx)
        set(driver ${cxx})
        # A C++ main under its C++ name stands in for main (main.ld).
        if(NOT kind STREQUAL "shared")
            set(main_script ${VORN_USER_SDK}/main.ld)
        endif()
    else()
        set(driver ${cc})
    endif()
    # Libraries are named by path, so DT_NEEDED holds the bare soname the
    # kernel looks up under lib/. The C library comes after them: GNU ld
    # takes a member out of an archive only for references it has seen.
    add_custom_command(
        OUTPUT ${out}
        COMMAND ${driver} ${VORN_USER_LINK_FLAGS} ${ldflags} ${link} ${objects} ${start}
                ${lib_files} ${libc} ${main_script} ${U_LINK_OPTIONS} -o ${out}
        DEPENDS ${objects} ${start} ${lib_files} ${libc} ${main_script}
        COMMENT "Linking ${toolchain} user ${kind} ${name}"
        VERBATIM)
    add_custom_target(user.${toolchain}.${name} DEPENDS ${out})
    if(lib_targets OR libc_target)
        add_dependencies(user.${toolchain}.${name} ${lib_targets} ${libc_target})
    endif()
    add_dependencies(user.${toolchain}.${name} user.sdk)
    # What the default ramdisk needs to know of a program: its file and the
    # libraries it loads.
    set_target_properties(user.${toolchain}.${name} PROPERTIES
        VORN_USER_FILE ${out} VORN_USER_LIBS "${U_LIBS}")
    set_property(GLOBAL APPEND PROPERTY VORN_USER_OBJECTS ${out})
    set_property(GLOBAL APPEND PROPERTY VORN_USER_TARGETS user.${toolchain}.${name})
endfunction()

function(vorn_user_program name)
    cmake_parse_arguments(P "" "KIND;TOOLCHAIN" "" ${ARGN})
    _vorn_user_build(${name} ${P_KIND} ${P_TOOLCHAIN}
        ${VORN_USER_OUT}/${P_TOOLCHAIN}/bin/${name} ${P_UNPARSED_ARGUMENTS})
endfunction()

function(vorn_user_library name)
    cmake_parse_arguments(L "" "TOOLCHAIN" "" ${ARGN})
    _vorn_user_build(lib${name} shared ${L_TOOLCHAIN}
        ${VORN_USER_OUT}/${L_TOOLCHAIN}/lib/lib${name}.so ${L_UNPARSED_ARGUMENTS})
endfunction()

# vorn_stage_members(STAGE COMMANDS_VAR FIRST_VAR FILES_VAR MEMBER...): for a
# ramdisk staged in STAGE, appends to the caller's lists, for each
# PATH-IN-RAMDISK=BUILT-FILE member: the commands that copy the file to
# STAGE/PATH (COMMANDS_VAR), "--first PATH" for mkinitrd's order (FIRST_VAR)
# and the file (FILES_VAR).
function(vorn_stage_members stage commands_var first_var files_var)
    set(commands ${${commands_var}})
    set(first ${${first_var}})
    set(files ${${files_var}})
    foreach(member ${ARGN})
        string(REPLACE "=" ";" pair ${member})
        list(GET pair 0 dest)
        list(GET pair 1 src)
        get_filename_component(dest_dir ${stage}/${dest} DIRECTORY)
        list(APPEND commands COMMAND ${CMAKE_COMMAND} -E make_directory ${dest_dir}
                             COMMAND ${CMAKE_COMMAND} -E copy ${src} ${stage}/${dest})
        list(APPEND first --first ${dest})
        list(APPEND files ${src})
    endforeach()
    set(${commands_var} ${commands} PARENT_SCOPE)
    set(${first_var} ${first} PARENT_SCOPE)
    set(${files_var} ${files} PARENT_SCOPE)
endfunction()
