# The screen console's font: the glyphs of the code points listed in
# code_points.txt (made by gen_code_points.cmake), taken from GNU Unifont's
# .hex source (8x16 and 16x16 glyphs).
# OUT gets the rows of the glyph table, which kernel/orik/kelt/console/font.cpp
# includes.
#   cmake -DIN=<unifont.hex> -DOUT=<font_glyphs.inc> -DPOINTS=<code_points.txt> -P gen_font.cmake

cmake_policy(SET CMP0007 NEW)
include(${CMAKE_CURRENT_LIST_DIR}/generator.cmake)
vorn_generator_args("cmake -DIN=<unifont.hex> -DOUT=<font_glyphs.inc> -DPOINTS=<code_points.txt> -P gen_font.cmake")
if(NOT EXISTS "${IN}")
    message(FATAL_ERROR "${IN}: no Unifont .hex file (install the Debian package unifont: ./vorn setup)")
endif()
if(NOT EXISTS "${POINTS}")
    message(FATAL_ERROR "${POINTS}: no list of code points")
endif()

file(STRINGS "${POINTS}" points REGEX "^[0-9A-F]+$")

# Only the font's rows of the listed code points, read in one pass per batch
# (a regular expression of one alternative per code point; batches keep it
# below the size the matcher accepts).
set(batch_size 1000)
list(LENGTH points total)
set(first 0)
while(first LESS total)
    list(SUBLIST points ${first} ${batch_size} batch)
    list(JOIN batch "|" alternatives)
    file(STRINGS "${IN}" rows REGEX "^(${alternatives}):")
    foreach(row IN LISTS rows)
        string(REGEX MATCH "^([0-9A-F]+):([0-9A-Fa-f]*)$" row "${row}")
        set(glyph_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endforeach()
    math(EXPR first "${first} + ${batch_size}")
endwhile()

set(rows "")
set(count 0)
set(missing "")
foreach(cp IN LISTS points)
    if(NOT DEFINED glyph_${cp})
        list(APPEND missing ${cp})
        continue()
    endif()
    set(bits "${glyph_${cp}}")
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
// and U+FFFD, as rows of font::GLYPHS (kernel/orik/kelt/console/font.cpp).
// Narrow glyphs: 16 rows of one byte; wide: 16 rows of two.
${rows}")
if(missing)
    string(REPLACE ";" " " missing "${missing}")
    message(STATUS "gen_font: not in the font, drawn as U+FFFD: ${missing}")
endif()
write_if_changed("${OUT}" "${text}")
