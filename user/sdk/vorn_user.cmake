# Recipes for Vorn user programs and libraries, with either compiler family:
#
#   vorn_user_program(NAME KIND static|pie TOOLCHAIN llvm|gnu SOURCES src... [LIBS lib...])
#   vorn_user_library(NAME TOOLCHAIN llvm|gnu SOURCES src... [LIBS lib...])
#
# llvm is clang/clang++ with lld, gnu is Debian's gcc/g++ with GNU ld. Outputs
# go to ${VORN_USER_OUT}/<toolchain>/bin/NAME and .../<toolchain>/lib/libNAME.so;
# LIBS names libraries of the same toolchain (NAME without lib and .so). Each
# output is also a CMake target user.<toolchain>.NAME, built only for what
# needs it (a ramdisk, the tests), and the global properties VORN_USER_OBJECTS
# and VORN_USER_TARGETS collect the outputs' paths and targets.
# COMPILE_OPTIONS adds flags to every compile of that output, LINK_OPTIONS to
# its link.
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
# fixtures with them).
set(VORN_USER_SDK ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")
set(VORN_USER_OUT ${CMAKE_BINARY_DIR}/user CACHE INTERNAL "")
set(VORN_USER_GEN ${VORN_USER_OUT}/sdk CACHE INTERNAL "")

find_program(VORN_GCC gcc)
find_program(VORN_GXX g++)

set(VORN_USER_COMMON_FLAGS
    -O2 -g -ffreestanding -fno-stack-protector -fno-asynchronous-unwind-tables
    -fno-unwind-tables -Wall -Wextra -Werror CACHE INTERNAL "")
set(VORN_USER_CXX_FLAGS -std=c++20 -fno-exceptions -fno-rtti -fno-threadsafe-statics CACHE INTERNAL "")
set(VORN_USER_C_FLAGS -std=c11 CACHE INTERNAL "")
set(VORN_USER_LINK_FLAGS
    -nostdlib -Wl,--build-id=none -Wl,-z,max-page-size=4096 -Wl,-z,now CACHE INTERNAL "")

# The numbers header, from the kernel's own table.
set(VORN_SYSCALL_TABLE ${CMAKE_SOURCE_DIR}/kernel/orik/kelt/syscall/syscall_ids.tsv)
add_custom_command(
    OUTPUT ${VORN_USER_GEN}/vorn_syscalls.h
    COMMAND ${CMAKE_COMMAND} -DIN=${VORN_SYSCALL_TABLE} -DOUT=${VORN_USER_GEN}/vorn_syscalls.h
            -P ${VORN_USER_SDK}/gen_syscall_numbers.cmake
    DEPENDS ${VORN_SYSCALL_TABLE} ${VORN_USER_SDK}/gen_syscall_numbers.cmake
            ${CMAKE_SOURCE_DIR}/cmake/generator.cmake
    COMMENT "Generating vorn_syscalls.h")
add_custom_target(user.sdk DEPENDS ${VORN_USER_GEN}/vorn_syscalls.h)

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

# _vorn_user_build(NAME KIND TOOLCHAIN OUT SOURCES LIBS COMPILE_OPTIONS LINK_OPTIONS)
function(_vorn_user_build name kind toolchain out)
    cmake_parse_arguments(U "" "" "SOURCES;LIBS;COMPILE_OPTIONS;LINK_OPTIONS" ${ARGN})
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
    else()
        message(FATAL_ERROR "unknown user program kind '${kind}'")
    endif()

    set(sources ${U_SOURCES})
    if(NOT kind STREQUAL "shared")
        list(APPEND sources ${VORN_USER_SDK}/start.c)
    endif()

    set(objects "")
    set(any_cxx FALSE)
    foreach(src ${sources})
        get_filename_component(src ${src} ABSOLUTE)
        get_filename_component(base ${src} NAME)
        set(obj ${objdir}/${base}.o)
        if(src MATCHES "\\.(cpp|cc)$")
            set(driver ${cxx})
            set(lang ${VORN_USER_CXX_FLAGS})
            set(any_cxx TRUE)
        else()
            set(driver ${cc})
            set(lang ${VORN_USER_C_FLAGS})
        endif()
        add_custom_command(
            OUTPUT ${obj}
            COMMAND ${driver} ${lang} ${VORN_USER_COMMON_FLAGS} ${codegen} ${U_COMPILE_OPTIONS}
                    -I${VORN_USER_SDK} -I${VORN_USER_GEN} -MD -MF ${obj}.d -c ${src} -o ${obj}
            DEPENDS ${src} ${VORN_USER_GEN}/vorn_syscalls.h
            DEPFILE ${obj}.d
            COMMENT "Compiling ${toolchain} user ${base}"
            VERBATIM)
        list(APPEND objects ${obj})
    endforeach()

    set(lib_files "")
    set(lib_targets "")
    foreach(lib ${U_LIBS})
        list(APPEND lib_files ${libdir}/lib${lib}.so)
        list(APPEND lib_targets user.${toolchain}.lib${lib}.so)
    endforeach()

    if(any_cxx)
        set(driver ${cxx})
    else()
        set(driver ${cc})
    endif()
    # Libraries are named by path, so DT_NEEDED holds the bare soname the
    # kernel looks up under lib/.
    add_custom_command(
        OUTPUT ${out}
        COMMAND ${driver} ${VORN_USER_LINK_FLAGS} ${ldflags} ${link} ${objects} ${lib_files}
                ${U_LINK_OPTIONS} -o ${out}
        DEPENDS ${objects} ${lib_files}
        COMMENT "Linking ${toolchain} user ${kind} ${name}"
        VERBATIM)
    get_filename_component(file_name ${out} NAME)
    add_custom_target(user.${toolchain}.${file_name} DEPENDS ${out})
    if(lib_targets)
        add_dependencies(user.${toolchain}.${file_name} ${lib_targets})
    endif()
    add_dependencies(user.${toolchain}.${file_name} user.sdk)
    set_property(GLOBAL APPEND PROPERTY VORN_USER_OBJECTS ${out})
    set_property(GLOBAL APPEND PROPERTY VORN_USER_TARGETS user.${toolchain}.${file_name})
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
