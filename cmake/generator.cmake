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
    file(STRINGS "${file}" all)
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
