# The code points the screen console's font must hold: printable ASCII, every
# code point the sources spell in UTF-8, and U+FFFD, as upper-case hex of at
# least 4 digits, one a line, sorted. The file is rewritten only when the list
# changes, so an edit that adds no new character leaves the font alone.
#   cmake -DIN=<file listing sources> -DOUT=<code_points.txt> -P gen_code_points.cmake

cmake_policy(SET CMP0007 NEW)
include(${CMAKE_CURRENT_LIST_DIR}/generator.cmake)
vorn_generator_args("cmake -DIN=<file listing sources> -DOUT=<code_points.txt> -P gen_code_points.cmake")

# The code points, as 0x-prefixed hex, a list.
set(points "")
foreach(c RANGE 32 126)
    math(EXPR c "${c}" OUTPUT_FORMAT HEXADECIMAL)
    list(APPEND points ${c})
endforeach()
list(APPEND points 0xFFFD)

file(STRINGS "${IN}" sources)
foreach(src IN LISTS sources)
    # Only the lines holding a byte outside printable ASCII.
    file(STRINGS "${src}" lines ENCODING UTF-8 REGEX "[^\t -~]")
    foreach(line IN LISTS lines)
        string(HEX "${line}" hex)
        # One token per byte, so the matches below start on a byte.
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\1 " hex "${hex}")
        string(REGEX MATCHALL "(c[2-9a-f]|d[0-9a-f]) [89ab][0-9a-f] |e[0-9a-f] [89ab][0-9a-f] [89ab][0-9a-f] "
               chars "${hex}")
        foreach(ch IN LISTS chars)
            string(REPLACE " " ";" bytes "${ch}")
            list(FILTER bytes EXCLUDE REGEX "^$")
            list(LENGTH bytes n)
            list(GET bytes 0 b0)
            list(GET bytes 1 b1)
            if(n EQUAL 2)
                math(EXPR cp "((0x${b0} & 0x1f) << 6) | (0x${b1} & 0x3f)" OUTPUT_FORMAT HEXADECIMAL)
            else()
                list(GET bytes 2 b2)
                math(EXPR cp "((0x${b0} & 0x0f) << 12) | ((0x${b1} & 0x3f) << 6) | (0x${b2} & 0x3f)"
                     OUTPUT_FORMAT HEXADECIMAL)
            endif()
            list(APPEND points ${cp})
        endforeach()
    endforeach()
endforeach()

# Sorted by value: every point has 4 hex digits (2- and 3-byte UTF-8 only), so
# the text order is the numeric one.
set(padded "")
foreach(p IN LISTS points)
    string(SUBSTRING "${p}" 2 -1 digits)
    string(TOUPPER "${digits}" digits)
    string(LENGTH "${digits}" len)
    while(len LESS 4)
        string(PREPEND digits "0")
        math(EXPR len "${len} + 1")
    endwhile()
    list(APPEND padded ${digits})
endforeach()
list(REMOVE_DUPLICATES padded)
list(SORT padded)

list(JOIN padded "\n" text)
write_if_changed("${OUT}" "${text}\n")
