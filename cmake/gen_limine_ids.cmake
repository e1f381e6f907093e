# Generates limine_ids.hpp from boot/limine/limine_ids.tsv.
#   cmake -DIN=<table> -DOUT=<header> -P gen_limine_ids.cmake
#
# Each table row is "kind<TAB>NAME<TAB>word...", every word written as 0x and
# 16 hexadecimal digits. Kinds:
#   prefix   the two words every request identifier starts with (one row)
#   marker   an identifier used as it stands (markers, the base-revision magic)
#   request  the two words after the prefix; the header gets all four
# A malformed table stops the build: a mistyped identifier would make the boot
# manager ignore the request without any message.

cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/generator.cmake)

vorn_generator_args("cmake -DIN=<table.tsv> -DOUT=<header> -P gen_limine_ids.cmake")

vorn_read_table("${IN}" rows line_nos)

set(prefix "")
set(names "")
set(body "")
set(words_body "")
foreach(row line_no IN ZIP_LISTS rows line_nos)
    vorn_row_fields("${row}" ${line_no} 3 "kind, name and words" fields)
    list(GET fields 0 kind)
    list(GET fields 1 name)
    list(SUBLIST fields 2 -1 words)
    if(NOT name MATCHES "^[A-Z][A-Z0-9_]*$")
        message(FATAL_ERROR "${IN}:${line_no}: bad name '${name}'")
    endif()
    if(name IN_LIST names)
        message(FATAL_ERROR "${IN}:${line_no}: '${name}' listed twice")
    endif()
    list(APPEND names ${name})
    foreach(w IN LISTS words)
        if(NOT w MATCHES "^0x[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
            message(FATAL_ERROR "${IN}:${line_no}: '${w}' is not 0x and 16 lower-case hex digits")
        endif()
    endforeach()
    list(LENGTH words nwords)

    if(kind STREQUAL "prefix")
        if(NOT nwords EQUAL 2 OR prefix)
            message(FATAL_ERROR "${IN}:${line_no}: exactly one prefix row of two words")
        endif()
        set(prefix "${words}")
    elseif(kind STREQUAL "request")
        if(NOT nwords EQUAL 2)
            message(FATAL_ERROR "${IN}:${line_no}: a request row lists two words")
        endif()
        if(NOT prefix)
            message(FATAL_ERROR "${IN}:${line_no}: the prefix row must come first")
        endif()
        set(words ${prefix} ${words})
        set(nwords 4)
    elseif(NOT kind STREQUAL "marker")
        message(FATAL_ERROR "${IN}:${line_no}: unknown kind '${kind}'")
    endif()

    string(REPLACE ";" "ull, " joined "${words}")
    string(APPEND body "constexpr std::array<uint64_t, ${nwords}> ${name} = {${joined}ull};\n")
    string(APPEND words_body "constexpr uint64_t ${name}[${nwords}] = {${joined}ull};\n")
endforeach()

if(NOT prefix)
    message(FATAL_ERROR "${IN}: no prefix row")
endif()

set(text "// Generated from boot/limine/limine_ids.tsv by cmake/gen_limine_ids.cmake.
// Do not edit; change the table instead.
#pragma once

#include <stdint.h>

// The same identifiers as plain arrays, for the UEFI programs, which are built
// without the C++ library headers.
namespace limine_ids::words {

${words_body}
} // namespace limine_ids::words

#ifndef VORN_LOADER
#include <array>

namespace limine_ids {

${body}
} // namespace limine_ids
#endif
")

write_if_changed("${OUT}" "${text}")
