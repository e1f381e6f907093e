# Checks the Limine request objects in the linked kernel: they open .data, in
# the image order below, back to back, so the boot manager sees every request
# between the start and the end marker and nothing else.
#   cmake -DELF=keltkrnl.elf -DNM=<nm> -DREADELF=<readelf> -P check_request_layout.cmake

set(expected
    requests_start_marker mp_request base_revision_tag hhdm_request memmap_request
    framebuffer_request rsdp_request smbios_request executable_address_request
    bootloader_info_request module_request stack_size_request requests_end_marker)

execute_process(COMMAND ${NM} -n -S -C ${ELF} OUTPUT_VARIABLE nm_out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${ELF}")
endif()
execute_process(COMMAND ${READELF} -SW ${ELF} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${READELF} failed on ${ELF}")
endif()

# All addresses lie in the top 2 GiB, so the high 32 bits are the same for all
# of them and cmake's signed 64-bit arithmetic works on the low 32.
function(split_address hex high_var low_var)
    string(LENGTH "${hex}" n)
    math(EXPR cut "${n} - 8")
    string(SUBSTRING "${hex}" 0 ${cut} high)
    string(SUBSTRING "${hex}" ${cut} 8 low)
    math(EXPR low "0x${low}")
    set(${high_var} "${high}" PARENT_SCOPE)
    set(${low_var} "${low}" PARENT_SCOPE)
endfunction()

string(REGEX MATCH "\\.data[ \t]+PROGBITS[ \t]+([0-9a-f]+)" _ "${sections}")
if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "no .data section in ${ELF}")
endif()
split_address("${CMAKE_MATCH_1}" data_high data_low)

set(prev_end "")
foreach(name IN LISTS expected)
    string(REGEX MATCH "([0-9a-f]+) ([0-9a-f]+) [dD] requests::${name}\n" line "${nm_out}")
    if(NOT line)
        message(FATAL_ERROR "requests::${name} is missing from ${ELF}")
    endif()
    split_address("${CMAKE_MATCH_1}" high low)
    math(EXPR size "0x${CMAKE_MATCH_2}")
    if(NOT high STREQUAL data_high)
        message(FATAL_ERROR "requests::${name} lies outside .data")
    endif()
    math(EXPR misalign "${low} % 8")
    if(NOT misalign EQUAL 0)
        message(FATAL_ERROR "requests::${name} is not 8-byte aligned")
    endif()
    if(prev_end STREQUAL "")
        if(NOT low EQUAL data_low)
            message(FATAL_ERROR "requests::${name} does not open .data")
        endif()
    elseif(NOT low EQUAL prev_end)
        message(FATAL_ERROR "requests::${name} does not follow ${prev_name} directly")
    endif()
    math(EXPR prev_end "${low} + ${size}")
    set(prev_name "requests::${name}")
endforeach()
message(STATUS "Limine requests: ${ELF} holds all 13 objects in image order at the start of .data")
