# Generates vorn_syscalls.h, the call and error numbers for user programs, from
# the same table the kernel's syscall_ids.hpp comes from
# (kernel/orik/kelt/syscall/syscall_ids.tsv), so a number is written once.
#   cmake -DIN=<table> -DOUT=<header> -P gen_syscall_numbers.cmake
#
# The kernel's generator checks the table's shape in depth and stops the
# build on any fault; this one only needs the rows it prints.

cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/generator.cmake)

vorn_generator_args("cmake -DIN=<table.tsv> -DOUT=<header> -P gen_syscall_numbers.cmake")

vorn_read_table("${IN}" rows line_nos)
set(calls "")
set(errnos "")
foreach(row line_no IN ZIP_LISTS rows line_nos)
    if(NOT row MATCHES "^([a-z]+)\t([A-Z_][A-Z0-9_]*)\t(0|[1-9][0-9]*)$")
        message(FATAL_ERROR "${IN}:${line_no}: malformed row '${row}'")
    endif()
    set(kind "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    set(value "${CMAKE_MATCH_3}")
    if(kind STREQUAL "errno")
        # E_NOENT -> VORN_E_NOENT
        string(APPEND errnos "#define VORN_${name} ${value}\n")
    else()
        # _UMTX_OP -> VORN_SYS__UMTX_OP; limits and the end row keep their names.
        string(APPEND calls "#define VORN_SYS_${name} ${value}\n")
    endif()
endforeach()

write_if_changed("${OUT}" "/* Generated from kernel/orik/kelt/syscall/syscall_ids.tsv by
 * user/sdk/gen_syscall_numbers.cmake. Do not edit; change the table instead. */
#ifndef VORN_SYSCALLS_H
#define VORN_SYSCALLS_H

/* Call numbers (RAX at SYSCALL). Below VORN_SYS_UPSTREAM_MAX FreeBSD's
 * numbering, from 4096 up the system's own; VORN_SYS_MAX is the first number
 * outside the table. */
${calls}
/* Error numbers; a call that fails returns one of them negated. Every number
 * the kernel does not implement answers -VORN_E_NOSYS. */
${errnos}
#endif
")
