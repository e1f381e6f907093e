# The screen console's font: printable ASCII, every code point the kernel's
# and the loaders' sources spell in UTF-8, and U+FFFD for everything else,
# taken from GNU Unifont's .hex source (8x16 and 16x16 glyphs).
#   cmake -DIN=<unifont.hex> -DOUT=<font.cpp> -DSCAN=<file listing sources> -P gen_font.cmake

cmake_policy(SET CMP0007 NEW)
include(${CMAKE_CURRENT_LIST_DIR}/generator.cmake)
vorn_generator_args("cmake -DIN=<unifont.hex> -DOUT=<font.cpp> -DSCAN=<list> -P gen_font.cmake")
if(NOT EXISTS "${IN}")
    message(FATAL_ERROR "${IN}: no Unifont .hex file (install the Debian package unifont: ./vorn setup)")
endif()

# The code points, as upper-case 4-digit hex, a list.
set(points "")
foreach(c RANGE 32 126)
    math(EXPR c "${c}" OUTPUT_FORMAT HEXADECIMAL)
    list(APPEND points ${c})
endforeach()
list(APPEND points 0xFFFD)

file(STRINGS "${SCAN}" sources)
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

# Sorted by value: pad to six hex digits so the text order is the numeric one.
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

file(READ "${IN}" font)
set(rows "")
set(count 0)
set(missing "")
foreach(cp IN LISTS padded)
    string(FIND "${font}" "\n${cp}:" at)
    if(at EQUAL -1)
        string(FIND "${font}" "${cp}:" at)
        if(NOT at EQUAL 0)
            list(APPEND missing ${cp})
            continue()
        endif()
    else()
        math(EXPR at "${at} + 1")
    endif()
    string(LENGTH "${cp}:" skip)
    math(EXPR at "${at} + ${skip}")
    string(SUBSTRING "${font}" ${at} 64 bits)
    string(REGEX MATCH "^[0-9A-Fa-f]+" bits "${bits}")
    string(LENGTH "${bits}" len)
    if(len EQUAL 32)
        set(wide false)
    elseif(len EQUAL 64)
        set(wide true)
    else()
        message(FATAL_ERROR "${IN}: glyph ${cp} has ${len} hex digits")
    endif()
    string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1," bytes "${bits}")
    string(APPEND rows "    {0x${cp}, ${wide}, {${bytes}}},\n")
    math(EXPR count "${count} + 1")
endforeach()

set(text "// Generated from GNU Unifont (${IN}) by cmake/gen_font.cmake.
// ${count} glyphs: printable ASCII, the code points the kernel's sources spell,
// and U+FFFD. Narrow glyphs: 16 rows of one byte; wide: 16 rows of two.
#include \"kernel/orik/kelt/console/font.hpp\"

namespace font {

const Glyph GLYPHS[] = {
${rows}};
const uint32_t GLYPH_COUNT = ${count};

} // namespace font
")
if(missing)
    string(REPLACE ";" " " missing "${missing}")
    message(STATUS "gen_font: not in the font, drawn as U+FFFD: ${missing}")
endif()
write_if_changed("${OUT}" "${text}")
