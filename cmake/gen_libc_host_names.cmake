# Generates, from user/sdk/libc/host_names.tsv, the host build's renames of
# the C library's public names and the host tests' declarations of them:
#   cmake -DIN=<table> -DOUT=<host_names.h> -DLIBM_OUT=<libm_host_names.h>
#         -DVL_OUT=<vl.hpp> -DVL_MATH_OUT=<vl_math.hpp> -P gen_libc_host_names.cmake
#
# Rows are "lib<TAB>NAME<TAB>declaration" (see the table's header): NAME
# becomes vl_NAME in the host build (OUT for libc's rows, LIBM_OUT for
# libm's), and the declaration, unless "-", goes to VL_OUT or VL_MATH_OUT.

cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/generator.cmake)

vorn_generator_args("cmake -DIN=<host_names.tsv> -DOUT=<host_names.h> -DLIBM_OUT=<h> -DVL_OUT=<hpp> -DVL_MATH_OUT=<hpp> -P gen_libc_host_names.cmake")

vorn_read_table("${IN}" rows line_nos)
# names, renames_libc/libm and declared_libc/libm start empty (a script
# run with -P has no other variables than its -D ones).
foreach(row line_no IN ZIP_LISTS rows line_nos)
    vorn_row_fields("${row}" ${line_no} 3 "lib, NAME and a declaration or -" fields)
    list(POP_FRONT fields lib name declaration)
    set(fault "")
    if(fields)
        set(fault "more than three fields")
    elseif(NOT lib MATCHES "^lib(c|m)$")
        set(fault "'${lib}' is neither libc nor libm")
    elseif(NOT name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$" OR name IN_LIST names)
        set(fault "'${name}' is no C name or is listed twice")
    elseif(NOT declaration STREQUAL "-" AND NOT declaration MATCHES "[^A-Za-z0-9_]vl_${name}([^A-Za-z0-9_]|$)")
        set(fault "the declaration does not declare vl_${name}")
    endif()
    vorn_row_fault("${fault}" ${line_no})
    list(APPEND names ${name})
    string(APPEND renames_${lib} "#define ${name} vl_${name}\n")
    if(NOT declaration STREQUAL "-")
        string(APPEND declared_${lib} "${declaration};\n")
    endif()
endforeach()

set(from "Generated from user/sdk/libc/host_names.tsv by cmake/gen_libc_host_names.cmake; do not edit.")
write_if_changed("${OUT}" "/* ${from}
 * Included first in every source of the C library's host build (tests/libc):
 * its public names get a vl_ prefix, so the test program holds them beside
 * the host's own C library and compares the two. */
#ifndef VORN_LIBC_HOST_NAMES_H
#define VORN_LIBC_HOST_NAMES_H

${renames_libc}
#endif
")
write_if_changed("${LIBM_OUT}" "/* ${from}
 * Included first, after the C library's renames, in every source of the host
 * build of math.h's functions: their names get a vl_ prefix too. */
#ifndef VORN_LIBM_HOST_NAMES_H
#define VORN_LIBM_HOST_NAMES_H

${renames_libm}
#endif
")
write_if_changed("${VL_OUT}" "// ${from}
// The SDK's C library as the host tests see it: its public functions under
// their vl_ names, beside the host's own C library.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include \"heap.h\"
#include \"tests/libc/vl_types.hpp\"

extern \"C\" {

${declared_libc}
} // extern \"C\"
")
write_if_changed("${VL_MATH_OUT}" "// ${from}
// math.h's functions as the host tests see them: under their vl_ names,
// beside the host's own libm.
#pragma once

extern \"C\" {

${declared_libm}
} // extern \"C\"
")
