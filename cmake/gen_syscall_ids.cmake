# Generates syscall_ids.hpp from kernel/orik/kelt/syscall/syscall_ids.tsv.
#   cmake -DIN=<table> -DOUT=<header> -P gen_syscall_ids.cmake
#
# Rows are "kind<TAB>NAME<TAB>value" with a decimal value (see the table's
# header for the kinds). A malformed table stops the build: a mistyped number
# would silently route a program's call somewhere else.

cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/generator.cmake)

vorn_generator_args("cmake -DIN=<table.tsv> -DOUT=<header> -P gen_syscall_ids.cmake")

vorn_read_table("${IN}" rows line_nos)

set(names "")
set(numbers "")
set(end_value "")
set(upstream_max "")
set(constants "")
set(errnos "")
set(cases "")
set(call_values "")
foreach(row line_no IN ZIP_LISTS rows line_nos)
    if(NOT row MATCHES "^([a-z]+)\t([A-Z_][A-Z0-9_]*)\t(0|[1-9][0-9]*)$")
        message(FATAL_ERROR "${IN}:${line_no}: expected kind, NAME and a decimal value")
    endif()
    set(kind "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    set(value "${CMAKE_MATCH_3}")
    string(LENGTH "${value}" digits)
    if(digits GREATER 9)
        message(FATAL_ERROR "${IN}:${line_no}: value ${value} out of range")
    endif()
    if(name IN_LIST names)
        message(FATAL_ERROR "${IN}:${line_no}: '${name}' listed twice")
    endif()
    list(APPEND names ${name})

    if(kind STREQUAL "errno")
        if(NOT name MATCHES "^E_")
            message(FATAL_ERROR "${IN}:${line_no}: error names start with E_")
        endif()
        string(APPEND errnos "constexpr uint64_t ${name} = ${value};\n")
        continue()
    endif()

    if(value IN_LIST numbers)
        message(FATAL_ERROR "${IN}:${line_no}: number ${value} listed twice")
    endif()
    list(APPEND numbers ${value})
    string(APPEND constants "constexpr uint64_t ${name} = ${value};\n")
    if(kind STREQUAL "call" OR kind STREQUAL "limit")
        string(APPEND cases "    case ${value}:\n        return Text(\"${name}\");\n")
        list(APPEND call_values ${value})
        if(kind STREQUAL "limit" AND name STREQUAL "UPSTREAM_MAX")
            set(upstream_max ${value})
        endif()
    elseif(kind STREQUAL "end")
        if(NOT end_value STREQUAL "")
            message(FATAL_ERROR "${IN}:${line_no}: more than one end row")
        endif()
        set(end_value ${value})
    else()
        message(FATAL_ERROR "${IN}:${line_no}: unknown kind '${kind}'")
    endif()
endforeach()

if(end_value STREQUAL "" OR upstream_max STREQUAL "")
    message(FATAL_ERROR "${IN}: needs an end row and the UPSTREAM_MAX limit")
endif()
foreach(v IN LISTS call_values)
    if(NOT v LESS end_value)
        message(FATAL_ERROR "${IN}: number ${v} is not below the end row (${end_value})")
    endif()
endforeach()

set(text "// Generated from kernel/orik/kelt/syscall/syscall_ids.tsv by cmake/gen_syscall_ids.cmake.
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

write_if_changed("${OUT}" "${text}")
