# Areas: every folder of the tree declares its own sources once, and this file
# builds them for whichever program needs them.
#
#   vorn_area(NAME [PROGRAMS kernel loader bootmgr] [SOURCES files...] [MACHINE_SOURCES files...]
#             [DEPENDS targets...])
#
# SOURCES are portable logic: compiled into the listed programs and, unchanged,
# for the host (tests, fuzzers, benchmarks). MACHINE_SOURCES run only on the
# real machine: assembly and the privileged one-liners the host fakes replace.
# Paths are relative to the folder that declares the area. DEPENDS names the
# targets that generate the area's own sources (a generated .cpp): only this
# area waits for them.
#
# An area becomes one object library per flavour, made the first time some
# target asks for it (vorn_area_objects), so each source is compiled once per
# flavour however many programs use it, and only when a target being built
# links it (the object libraries are not part of the default target):
#   kernel  the higher-half kernel (freestanding, no SSE, -mcmodel=kernel)
#   loader  the UEFI applications, initvorn and vornboot (freestanding,
#           Microsoft x64 ABI)
#   host    host tests, with AddressSanitizer and UBSan
#   fuzz    host, plus libFuzzer's coverage instrumentation
#   bench   host, optimised, no sanitizers

set_property(GLOBAL PROPERTY VORN_AREAS "")

# vorn_absolute_paths(OUT BASE paths...): the paths as absolute ones, a
# relative path taken from the folder BASE.
function(vorn_absolute_paths out base)
    set(absolute)
    foreach(p ${ARGN})
        get_filename_component(p ${p} ABSOLUTE BASE_DIR ${base})
        list(APPEND absolute ${p})
    endforeach()
    set(${out} ${absolute} PARENT_SCOPE)
endfunction()

function(vorn_area name)
    cmake_parse_arguments(A "" "" "PROGRAMS;SOURCES;MACHINE_SOURCES;DEPENDS" ${ARGN})
    get_property(known GLOBAL PROPERTY VORN_AREAS)
    if(name IN_LIST known)
        message(FATAL_ERROR "area ${name} is declared twice")
    endif()
    vorn_absolute_paths(portable ${CMAKE_CURRENT_SOURCE_DIR} ${A_SOURCES})
    vorn_absolute_paths(machine ${CMAKE_CURRENT_SOURCE_DIR} ${A_MACHINE_SOURCES})
    set_property(GLOBAL APPEND PROPERTY VORN_AREAS ${name})
    set_property(GLOBAL PROPERTY VORN_AREA_${name}_SOURCES "${portable}")
    set_property(GLOBAL PROPERTY VORN_AREA_${name}_MACHINE_SOURCES "${machine}")
    set_property(GLOBAL PROPERTY VORN_AREA_${name}_DEPENDS "${A_DEPENDS}")
    foreach(p ${A_PROGRAMS})
        if(NOT p MATCHES "^(kernel|loader|bootmgr)$")
            message(FATAL_ERROR "area ${name}: unknown program '${p}'")
        endif()
        set_property(GLOBAL APPEND PROPERTY VORN_PROGRAM_${p}_AREAS ${name})
    endforeach()
endfunction()

# The compile settings of each flavour.
function(vorn_flavour_compile tgt flavour)
    if(flavour STREQUAL "kernel")
        vorn_kernel_compile(${tgt})
    elseif(flavour STREQUAL "loader")
        vorn_loader_compile(${tgt})
    elseif(flavour STREQUAL "host")
        vorn_host_compile(${tgt})
    elseif(flavour STREQUAL "fuzz")
        vorn_host_compile(${tgt})
        target_compile_options(${tgt} PRIVATE -fsanitize=fuzzer-no-link)
    elseif(flavour STREQUAL "bench")
        vorn_bench_compile(${tgt})
    else()
        message(FATAL_ERROR "unknown flavour '${flavour}'")
    endif()
endfunction()

# vorn_area_objects(OUT FLAVOUR AREAS...): the object files of the areas built
# in that flavour, as a list for add_executable or target_sources.
function(vorn_area_objects out flavour)
    set(objects)
    get_property(known GLOBAL PROPERTY VORN_AREAS)
    foreach(area ${ARGN})
        if(NOT area IN_LIST known)
            message(FATAL_ERROR "no area named '${area}'")
        endif()
        set(lib ${area}.${flavour})
        if(NOT TARGET ${lib})
            get_property(sources GLOBAL PROPERTY VORN_AREA_${area}_SOURCES)
            if(flavour STREQUAL "kernel" OR flavour STREQUAL "loader")
                get_property(machine GLOBAL PROPERTY VORN_AREA_${area}_MACHINE_SOURCES)
                list(APPEND sources ${machine})
            endif()
            if(NOT sources)
                continue()
            endif()
            add_library(${lib} OBJECT EXCLUDE_FROM_ALL ${sources})
            vorn_flavour_compile(${lib} ${flavour})
            get_property(depends GLOBAL PROPERTY VORN_AREA_${area}_DEPENDS)
            add_dependencies(${lib} vorn_generated ${depends})
        endif()
        list(APPEND objects $<TARGET_OBJECTS:${lib}>)
    endforeach()
    set(${out} ${objects} PARENT_SCOPE)
endfunction()

# vorn_program_objects(OUT PROGRAM FLAVOUR [EXCEPT areas...]): every area the
# program is made of, in the given flavour (the program's own, or a host one
# for its tests), less the areas a test replaces with fakes.
function(vorn_program_objects out program flavour)
    cmake_parse_arguments(P "" "" "EXCEPT" ${ARGN})
    get_property(areas GLOBAL PROPERTY VORN_PROGRAM_${program}_AREAS)
    if(P_EXCEPT)
        list(REMOVE_ITEM areas ${P_EXCEPT})
    endif()
    vorn_area_objects(objects ${flavour} ${areas})
    set(${out} ${objects} PARENT_SCOPE)
endfunction()

# vorn_generate(TARGET TABLE SCRIPT OUTPUT [VAR FILE]...): OUTPUT, in the
# generated folder, made at build time from TABLE by cmake/SCRIPT (a generator
# that takes -DIN and -DOUT); each VAR FILE pair is one more file the same
# step writes, named to the script as -DVAR=FILE. Every area waits for it, so
# it must stay quick (a small table).
function(vorn_generate target table script output)
    set(outputs ${VORN_GEN}/${output})
    set(more "")
    set(extra ${ARGN})
    while(extra)
        list(POP_FRONT extra var file)
        list(APPEND outputs ${file})
        list(APPEND more -D${var}=${file})
    endwhile()
    add_custom_command(
        OUTPUT ${outputs}
        COMMAND ${CMAKE_COMMAND} -DIN=${table} -DOUT=${VORN_GEN}/${output} ${more}
                -P ${CMAKE_SOURCE_DIR}/cmake/${script}
        DEPENDS ${table} ${CMAKE_SOURCE_DIR}/cmake/${script}
                ${CMAKE_SOURCE_DIR}/cmake/generator.cmake
        COMMENT "Generating ${output}")
    add_custom_target(${target} DEPENDS ${outputs})
    add_dependencies(vorn_generated ${target})
endfunction()
