# Generates start_stages.hpp from kernel/orik/kelt/stages.tsv: the declaration
# of each stage's function and kelt::STAGES, the table kmain runs, so a stage
# is its function and one row; and, for the host tests, the stages' boot lines
# (LINES, kelttest::STAGE_BOOT_LINES beside kelt::STAGES).
#   cmake -DIN=<table> -DOUT=<header> -DLINES=<header> -P gen_start_stages.cmake
#
# Rows are "name<TAB>function<TAB>line<TAB>hook<TAB>boot lines<TAB>calls<TAB>note"
# (see the table's header); the last three are for the docs and the tests. A
# malformed table stops the build.

cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/generator.cmake)

vorn_generator_args(
    "cmake -DIN=<stages.tsv> -DOUT=<header> -DLINES=<header> -P gen_start_stages.cmake")
if(NOT LINES)
    message(FATAL_ERROR "gen_start_stages.cmake: no -DLINES=<header>")
endif()

vorn_read_table("${IN}" rows line_nos)
set(declarations "")
set(table "")
set(boot_lines "")
set(names "")
set(functions "")
foreach(row line_no IN ZIP_LISTS rows line_nos)
    vorn_row_fields("${row}" ${line_no} 7
                    "name, function, line, hook, boot lines, calls and note" fields)
    list(POP_FRONT fields name function line hook shown)
    set(fault "")
    if("${name}${shown}" MATCHES "[\"\\\\]")
        set(fault "a name and the boot lines hold no quote or backslash")
    elseif(name IN_LIST names)
        set(fault "'${name}' listed twice")
    elseif(NOT function MATCHES "^(-|[a-z][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)+)$")
        set(fault "'${function}' is no qualified function name")
    elseif(NOT function STREQUAL "-" AND function IN_LIST functions)
        set(fault "${function} runs twice")
    elseif(NOT line MATCHES "^(-|[A-Z][A-Z0-9_]*)$")
        set(fault "'${line}' is no name of the book")
    elseif(NOT hook MATCHES "^(-|[a-z][a-z_]*)$")
        set(fault "'${hook}' is no name of a hook (kelt::HookPoint)")
    elseif(function STREQUAL "-" AND line STREQUAL "-")
        set(fault "a stage does something: a function, a line or both")
    endif()
    vorn_row_fault("${fault}" ${line_no})
    list(APPEND names "${name}")
    set(run "nullptr")
    if(NOT function STREQUAL "-")
        list(APPEND functions ${function})
        string(REGEX MATCH "^(.*)::([^:]*)$" _ "${function}")
        string(APPEND declarations
               "namespace ${CMAKE_MATCH_1} { void ${CMAKE_MATCH_2}(kelt::StartUp& s); }\n")
        set(run "&${function}")
    endif()
    set(text "\"\"")
    if(NOT line STREQUAL "-")
        set(text "msg::${line}")
    endif()
    string(REGEX REPLACE "^-$" "none" hook "${hook}")
    string(APPEND table "    {\"${name}\", ${run}, ${text}, HookPoint::${hook}},\n")
    string(APPEND boot_lines "    \"${shown}\",\n")
endforeach()

write_if_changed("${OUT}" "// Generated from stages.tsv by cmake/gen_start_stages.cmake; do not edit.
// The kernel's start-up stages: each stage's function (defined by its module,
// or in kelt.cpp) and the table kmain runs, in its order.
#pragma once

#include \"kernel/orik/kelt/kelt.hpp\"
#include \"messages.hpp\"

${declarations}
namespace kelt {

inline constexpr Stage STAGES[] = {
${table}};

} // namespace kelt
")

write_if_changed("${LINES}" "// Generated from stages.tsv by cmake/gen_start_stages.cmake; do not edit.
// For the tests: what each row of kelt::STAGES prints in the default boot
// before its own line, as the table's boot lines give it (\" ¶ \" between
// two lines, - for none).
#pragma once

namespace kelttest {

inline constexpr const char* STAGE_BOOT_LINES[] = {
${boot_lines}};

} // namespace kelttest
")
