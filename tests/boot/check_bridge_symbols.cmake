# The kernel is linked with --gc-sections, but the BSD bridge's C symbols are
# there for FreeBSD units linked into it, whether or not the kernel's own code
# calls them: every global the bridge's objects define under a C name must be
# defined in the image too.
#   cmake -DELF=keltkrnl.elf -DNM=<nm> -DOBJECTS=<object|object...> -P check_bridge_symbols.cmake

string(REPLACE "|" ";" objects "${OBJECTS}")
execute_process(COMMAND ${NM} -g --defined-only ${objects} OUTPUT_VARIABLE defined RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${objects}")
endif()
execute_process(COMMAND ${NM} --defined-only ${ELF} OUTPUT_VARIABLE image RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${ELF}")
endif()

# C names only: the C++ ones (_Z...) are the bridge's own helpers.
string(REGEX MATCHALL "[0-9a-f]+ [A-Z] [A-Za-z_][A-Za-z0-9_]*\n" rows "${defined}")
set(names "")
foreach(row IN LISTS rows)
    string(REGEX REPLACE "^[0-9a-f]+ [A-Z] ([A-Za-z0-9_]+)\n$" "\\1" name "${row}")
    if(NOT name MATCHES "^_Z")
        list(APPEND names ${name})
    endif()
endforeach()
if(NOT names)
    message(FATAL_ERROR "no C symbols defined in ${objects}")
endif()

set(missing "")
foreach(name IN LISTS names)
    if(NOT image MATCHES "[0-9a-f]+ [A-Z] ${name}\n")
        list(APPEND missing ${name})
    endif()
endforeach()
if(missing)
    string(REPLACE ";" " " missing "${missing}")
    message(FATAL_ERROR "${ELF} lacks the bridge symbols: ${missing}")
endif()
list(LENGTH names n)
message("${ELF}: all ${n} bridge symbols present")
