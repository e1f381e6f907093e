# Generates vorn_syscalls.h, the call and error numbers for user programs, from
# the same table the kernel's syscall_ids.hpp comes from
# (kernel/orik/kelt/syscall/syscall_ids.tsv), so a number is written once.
#   cmake -DIN=<table> -DOUT=<header> -P gen_syscall_numbers.cmake
#
# vorn_read_syscall_table reads and checks the table as it does for the
# kernel's header.

cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/generator.cmake)

vorn_generator_args("cmake -DIN=<table.tsv> -DOUT=<header> -P gen_syscall_numbers.cmake")

vorn_read_syscall_table("${IN}" kinds names values)
set(calls "")
set(errnos "")
foreach(kind name value IN ZIP_LISTS kinds names values)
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
