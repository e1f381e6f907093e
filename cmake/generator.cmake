# Helpers the build-time generator scripts share.

# vorn_generator_args(USAGE): stops with the usage line unless the script was
# given both -DIN=<table> and -DOUT=<file>.
macro(vorn_generator_args usage)
    if(NOT IN OR NOT OUT)
        message(FATAL_ERROR "usage: ${usage}")
    endif()
endmacro()

# vorn_read_table(FILE ROWS LINES): the rows of a table that carry something,
# and beside them their line numbers in the file (for messages): blank lines
# and lines whose first non-blank character is '#' are left out. Iterate with
# foreach(row line_no IN ZIP_LISTS ROWS LINES). A missing file stops.
function(vorn_read_table file rows_var lines_var)
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "${file}: no such table")
    endif()
    file(STRINGS "${file}" all ENCODING UTF-8)
    set(rows "")
    set(lines "")
    set(n 0)
    foreach(row IN LISTS all)
        math(EXPR n "${n} + 1")
        if(row MATCHES "^[ \t]*(#|$)")
            continue()
        endif()
        list(APPEND rows "${row}")
        list(APPEND lines ${n})
    endforeach()
    set(${rows_var} "${rows}" PARENT_SCOPE)
    set(${lines_var} "${lines}" PARENT_SCOPE)
endfunction()

# vorn_row_fields(ROW LINE_NO MIN WHAT FIELDS): the tab-separated fields of a
# table row as a list, stopping with "expected WHAT" unless it has at least
# MIN of them, none empty. A field must hold no ';' (a list's separator).
function(vorn_row_fields row line_no min what fields_var)
    string(REPLACE "\t" ";" fields "${row}")
    list(LENGTH fields count)
    if(count LESS min OR "" IN_LIST fields)
        message(FATAL_ERROR "${IN}:${line_no}: expected ${what}")
    endif()
    set(${fields_var} "${fields}" PARENT_SCOPE)
endfunction()

# vorn_row_fault(FAULT LINE_NO): stops the build with the table's line
# number and FAULT, unless FAULT is empty.
function(vorn_row_fault fault line_no)
    if(fault)
        message(FATAL_ERROR "${IN}:${line_no}: ${fault}")
    endif()
endfunction()

# write_if_changed(FILE TEXT): writes TEXT to FILE unless FILE already holds
# it, so an unrelated table edit (a comment) does not rebuild everything that
# includes a generated file.
function(write_if_changed file text)
    set(old "")
    if(EXISTS "${file}")
        file(READ "${file}" old)
    endif()
    if(NOT old STREQUAL text)
        file(WRITE "${file}" "${text}")
    endif()
endfunction()

# vorn_read_syscall_table(FILE KINDS NAMES VALUES): the rows of the system-call
# table (kernel/orik/kelt/syscall/syscall_ids.tsv), "kind<TAB>NAME<TAB>value"
# with a decimal value, as three lists to iterate with
# foreach(kind name value IN ZIP_LISTS KINDS NAMES VALUES). The table is
# checked whole before anything is made of it: a malformed table stops the
# build, since a mistyped number would silently route a program's call
# somewhere else.
function(vorn_read_syscall_table file kinds_var names_var values_var)
    vorn_read_table("${file}" rows line_nos)
    set(kinds "")
    set(names "")
    set(values "")
    set(numbers "")
    set(call_values "")
    set(end_value "")
    set(upstream_max "")
    foreach(row line_no IN ZIP_LISTS rows line_nos)
        if(NOT row MATCHES "^([a-z]+)\t([A-Z_][A-Z0-9_]*)\t(0|[1-9][0-9]*)$")
            message(FATAL_ERROR "${file}:${line_no}: expected kind, NAME and a decimal value")
        endif()
        set(kind "${CMAKE_MATCH_1}")
        set(name "${CMAKE_MATCH_2}")
        set(value "${CMAKE_MATCH_3}")
        string(LENGTH "${value}" digits)
        if(digits GREATER 9)
            message(FATAL_ERROR "${file}:${line_no}: value ${value} out of range")
        endif()
        if(name IN_LIST names)
            message(FATAL_ERROR "${file}:${line_no}: '${name}' listed twice")
        endif()
        list(APPEND kinds ${kind})
        list(APPEND names ${name})
        list(APPEND values ${value})

        if(kind STREQUAL "errno")
            if(NOT name MATCHES "^E_")
                message(FATAL_ERROR "${file}:${line_no}: error names start with E_")
            endif()
            continue()
        endif()

        if(value IN_LIST numbers)
            message(FATAL_ERROR "${file}:${line_no}: number ${value} listed twice")
        endif()
        list(APPEND numbers ${value})
        if(kind STREQUAL "call" OR kind STREQUAL "limit")
            list(APPEND call_values ${value})
            if(kind STREQUAL "limit" AND name STREQUAL "UPSTREAM_MAX")
                set(upstream_max ${value})
            endif()
        elseif(kind STREQUAL "end")
            if(NOT end_value STREQUAL "")
                message(FATAL_ERROR "${file}:${line_no}: more than one end row")
            endif()
            set(end_value ${value})
        else()
            message(FATAL_ERROR "${file}:${line_no}: unknown kind '${kind}'")
        endif()
    endforeach()

    if(end_value STREQUAL "" OR upstream_max STREQUAL "")
        message(FATAL_ERROR "${file}: needs an end row and the UPSTREAM_MAX limit")
    endif()
    foreach(v IN LISTS call_values)
        if(NOT v LESS end_value)
            message(FATAL_ERROR "${file}: number ${v} is not below the end row (${end_value})")
        endif()
    endforeach()
    set(${kinds_var} "${kinds}" PARENT_SCOPE)
    set(${names_var} "${names}" PARENT_SCOPE)
    set(${values_var} "${values}" PARENT_SCOPE)
endfunction()
