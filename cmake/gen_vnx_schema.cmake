# Generates vnx_schema.hpp from kernel/orik/kelt/pkg/vnx_schema.tsv.
#   cmake -DIN=<table> -DOUT=<header> -P gen_vnx_schema.cmake
#
# Rows are "kind<TAB>NAME<TAB>value" (see the table's header for the kinds).
# A malformed table stops the build: a mistyped limit would accept packages
# the format refuses.

cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/generator.cmake)

vorn_generator_args("cmake -DIN=<table.tsv> -DOUT=<header> -P gen_vnx_schema.cmake")

vorn_read_table("${IN}" rows line_nos)
set(body "")
set(names "")
foreach(row line_no IN ZIP_LISTS rows line_nos)
    if(row MATCHES "^member\t([A-Z_][A-Z0-9_]*)\t([A-Za-z0-9._-]+)$")
        set(line "constexpr Text ${CMAKE_MATCH_1} = \"${CMAKE_MATCH_2}\";")
    elseif(row MATCHES "^number\t([A-Z_][A-Z0-9_]*)\t(0|[1-9][0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?)$")
        set(line "constexpr uint32_t ${CMAKE_MATCH_1} = ${CMAKE_MATCH_2};")
    else()
        message(FATAL_ERROR "${IN}:${line_no}: expected member or number, a NAME and a value")
    endif()
    if(CMAKE_MATCH_1 IN_LIST names)
        message(FATAL_ERROR "${IN}:${line_no}: ${CMAKE_MATCH_1} listed twice")
    endif()
    list(APPEND names ${CMAKE_MATCH_1})
    string(APPEND body "${line}\n")
endforeach()
foreach(required CONTROL_MEMBER FILES_MEMBER PAYLOAD_DEFAULT FORMAT_VERSION MAX_PACKAGE
                 MAX_VERSION MAX_ARCH MAX_SUMMARY MAX_MAINTAINER MAX_PAYLOAD)
    if(NOT required IN_LIST names)
        message(FATAL_ERROR "${IN}: ${required} is missing")
    endif()
endforeach()

write_if_changed("${OUT}" "// Generated from vnx_schema.tsv by cmake/gen_vnx_schema.cmake; do not edit.
// The package format's member names, format version and value limits.
#pragma once

#include <stdint.h>

#include \"lib/text.hpp\"

namespace vnx_schema {

${body}
} // namespace vnx_schema
")
