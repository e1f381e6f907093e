# Generates monitor_commands.hpp from kernel/orik/kelt/monitor/commands.tsv:
# the declaration of each command's function and the command table, so a
# command is its function and one row.
#   cmake -DIN=<table> -DOUT=<header> -P gen_monitor_commands.cmake
#
# Rows are "name<TAB>usage<TAB>least<TAB>most<TAB>help's line<TAB>docs line"
# (see the table's header). A malformed table stops the build.

cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/generator.cmake)

vorn_generator_args("cmake -DIN=<commands.tsv> -DOUT=<header> -P gen_monitor_commands.cmake")

vorn_read_table("${IN}" rows line_nos)
set(declarations "")
set(table "")
set(names "")
foreach(row line_no IN ZIP_LISTS rows line_nos)
    vorn_row_fields("${row}" ${line_no} 6 "name, usage, least, most, help's line and docs line"
                    fields)
    list(POP_FRONT fields name usage least most summary)
    set(fault "")
    if(NOT name MATCHES "^[a-z][a-z0-9_]*$")
        set(fault "'${name}' is no command name")
    elseif(name IN_LIST names)
        set(fault "'${name}' listed twice")
    elseif(NOT least MATCHES "^[0-9]$" OR NOT most MATCHES "^([0-9]|any)$")
        set(fault "least and most are digits (most may be any)")
    elseif("${usage}${summary}" MATCHES "[\"\\\\]")
        set(fault "usage and help's line hold no quote or backslash")
    endif()
    vorn_row_fault("${fault}" ${line_no})
    list(APPEND names ${name})
    string(REGEX REPLACE "^-$" "" usage "${usage}")
    string(REPLACE "any" "cmdline::ANY_ARGS" most "${most}")
    string(APPEND declarations "bool ${name}(const cmdparse::Args& args);\n")
    string(APPEND table "    {\"${name}\", \"${usage}\", \"${summary}\", ${least}, ${most}, &cmds::${name}},\n")
endforeach()

write_if_changed("${OUT}" "// Generated from commands.tsv by cmake/gen_monitor_commands.cmake; do not edit.
// The monitor's commands: their functions (defined in the *_cmds.cpp of each
// kind) and the table help lists and execute runs.
#pragma once

#include \"kernel/orik/kelt/monitor/cmdline.hpp\"
#include \"kernel/orik/kelt/monitor/parse.hpp\"

namespace cmds {

${declarations}
} // namespace cmds

namespace cmdline {

inline constexpr Command TABLE[] = {
${table}};

} // namespace cmdline
")
