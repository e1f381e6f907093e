# Generates syscall_ids.hpp from kernel/orik/kelt/syscall/syscall_ids.tsv.
#   cmake -DIN=<table> -DOUT=<header> -P gen_syscall_ids.cmake
#
# Rows are "kind<TAB>NAME<TAB>value" with a decimal value (see the table's
# header for the kinds), read and checked by vorn_read_syscall_table.

cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/generator.cmake)

vorn_generator_args("cmake -DIN=<table.tsv> -DOUT=<header> -P gen_syscall_ids.cmake")

vorn_read_syscall_table("${IN}" kinds names values)

set(constants "")
set(errnos "")
set(cases "")
foreach(kind name value IN ZIP_LISTS kinds names values)
    if(kind STREQUAL "errno")
        string(APPEND errnos "constexpr uint64_t ${name} = ${value};\n")
        continue()
    endif()
    string(APPEND constants "constexpr uint64_t ${name} = ${value};\n")
    if(kind STREQUAL "call" OR kind STREQUAL "limit")
        string(APPEND cases "    case ${value}:\n        return Text(\"${name}\");\n")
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
