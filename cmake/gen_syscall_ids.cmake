# Generates, from kernel/orik/kelt/syscall/syscall_ids.tsv, the kernel's
# syscall_ids.hpp (OUT) and user programs' vorn_syscalls.h (SDK_OUT), so a
# number is written once; either may be left out (a project built against the
# SDK alone makes only vorn_syscalls.h).
#   cmake -DIN=<table> [-DOUT=<syscall_ids.hpp>] [-DSDK_OUT=<vorn_syscalls.h>] -P gen_syscall_ids.cmake
#
# Rows are "kind<TAB>NAME<TAB>value" with a decimal value (see the table's
# header for the kinds), read and checked by vorn_read_syscall_table.

cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/generator.cmake)

if(NOT IN OR (NOT OUT AND NOT SDK_OUT))
    message(FATAL_ERROR
        "usage: cmake -DIN=<table.tsv> [-DOUT=<header>] [-DSDK_OUT=<header>] -P gen_syscall_ids.cmake")
endif()

vorn_read_syscall_table("${IN}" kinds names values)

set(constants "")
set(errnos "")
set(cases "")
set(sdk_calls "")
set(sdk_errnos "")
foreach(kind name value IN ZIP_LISTS kinds names values)
    if(kind STREQUAL "errno")
        string(APPEND errnos "constexpr uint64_t ${name} = ${value};\n")
        # E_NOENT -> VORN_E_NOENT
        string(APPEND sdk_errnos "#define VORN_${name} ${value}\n")
        continue()
    endif()
    string(APPEND constants "constexpr uint64_t ${name} = ${value};\n")
    # _UMTX_OP -> VORN_SYS__UMTX_OP; limits and the end row keep their names.
    string(APPEND sdk_calls "#define VORN_SYS_${name} ${value}\n")
    if(kind STREQUAL "call" OR kind STREQUAL "limit")
        string(APPEND cases "    case ${value}:\n        return Text(\"${name}\");\n")
    endif()
endforeach()

if(OUT)
    write_if_changed("${OUT}" "// Generated from kernel/orik/kelt/syscall/syscall_ids.tsv by cmake/gen_syscall_ids.cmake.
// Do not edit; change the table instead.
#pragma once

#include <optional>
#include <stdint.h>

#include \"lib/text.hpp\"

namespace syscall_ids {

// Call numbers and limits.
${constants}
// Error numbers; a call returns them negated.
${errnos}
// The table's name for a call number or limit; absent for any other number
// (the end row included).
constexpr std::optional<Text> name(uint64_t n) {
    switch (n) {
${cases}    default:
        return std::nullopt;
    }
}

} // namespace syscall_ids
")
endif()

if(SDK_OUT)
    write_if_changed("${SDK_OUT}" "/* Generated from kernel/orik/kelt/syscall/syscall_ids.tsv by
 * cmake/gen_syscall_ids.cmake. Do not edit; change the table instead. */
#ifndef VORN_SYSCALLS_H
#define VORN_SYSCALLS_H

/* Call numbers (RAX at SYSCALL). Below VORN_SYS_UPSTREAM_MAX FreeBSD's
 * numbering, from 4096 up the system's own; VORN_SYS_MAX is the first number
 * outside the table. */
${sdk_calls}
/* Error numbers; a call that fails returns one of them negated. Every number
 * the kernel does not implement answers -VORN_E_NOSYS. */
${sdk_errnos}
#endif
")
endif()
