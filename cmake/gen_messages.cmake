# Generates messages.hpp from lib/messages.tsv, the book of the system's
# messages, so a stop or event line the programs print is written once.
#   cmake -DIN=<table> -DOUT=<header> -P gen_messages.cmake
#
# Rows are "NAME<TAB>kind<TAB>in<TAB>text<TAB>meaning<TAB>what to do" (see the
# book's header). Each row but a firmware's becomes a constant:
#   tag            the text itself                  "[initvorn]"
#   stop, event    the whole line's format text     "[orik] PANIC: {}\r\n"
#                  (for "in" boot: "{} " + text, the program's tag first)
#   reason         the text itself                  "文件为空"
# A malformed book stops the build.

cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/generator.cmake)

vorn_generator_args("cmake -DIN=<messages.tsv> -DOUT=<header> -P gen_messages.cmake")

vorn_read_table("${IN}" rows line_nos)
set(body "")
set(names "")
set(stops "")
foreach(row line_no IN ZIP_LISTS rows line_nos)
    set(fault "")
    vorn_row_fields("${row}" ${line_no} 6 "NAME, kind, in, text, meaning and what to do" fields)
    list(LENGTH fields count)
    if(NOT count EQUAL 6)
        set(fault "more than six fields")
    endif()
    list(POP_FRONT fields name kind in text)
    if(fault)
    elseif(NOT name MATCHES "^[A-Z][A-Z0-9_]*$" OR NOT kind MATCHES "^(tag|stop|reason|event|deadend)$")
        set(fault "'${name}' is no NAME or '${kind}' no kind")
    elseif(name IN_LIST names)
        set(fault "${name} listed twice")
    elseif(kind STREQUAL "reason" AND NOT in IN_LIST stops)
        set(fault "'${in}' is not a stop listed above")
    elseif(kind STREQUAL "deadend" AND NOT in STREQUAL "firmware")
        set(fault "a dead end is the firmware's")
    elseif(NOT in STREQUAL "firmware" AND text MATCHES "[\"\\\\]")
        set(fault "a printed text holds no quote or backslash")
    endif()
    vorn_row_fault("${fault}" ${line_no})
    list(APPEND names ${name})
    if(kind STREQUAL "stop")
        list(APPEND stops ${name})
    endif()
    if(in STREQUAL "firmware")
        continue() # the firmware's lines are only watched for
    endif()
    if(kind STREQUAL "stop" OR kind STREQUAL "event")
        if(in STREQUAL "boot")
            set(text "{} ${text}")
        endif()
        set(text "${text}\\r\\n")
    endif()
    string(APPEND body "inline constexpr char ${name}[] = \"${text}\";\n")
endforeach()

write_if_changed("${OUT}" "// Generated from lib/messages.tsv by cmake/gen_messages.cmake; do not edit.
// The system's stop and event lines, printed from here byte for byte; their
// meanings are in docs/messages.md.
#pragma once

namespace msg {

${body}
} // namespace msg
")
