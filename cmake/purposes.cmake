# What each command builds. The default target (`ninja`, `./vorn run`,
# `./vorn image`) is only what a boot needs: the kernel keltkrnl.elf, the UEFI
# programs initvorn.efi and vornboot.efi, and the default ramdisk
# initrd.ustar with its programs and packages (and the generators and the
# package tool they are made with). Everything else is built for a purpose,
# through that purpose's aggregate target:
#
#   vorn_tests  everything ctest runs: host tests, fuzzers, test kernels, the
#               scenarios' programs, every user program (./vorn test)
#   vorn_bench  the benchmarks and what they boot (./vorn bench)
#   vorn_fuzz   the fuzzers (./vorn fuzz)
#
# vorn_tests and vorn_bench also build the default target's programs, which
# the scenarios and the guest benchmark boot, so each aggregate alone is
# enough for its command. `./vorn build` without targets builds the default
# target and all three aggregates.
add_custom_target(vorn_tests)
add_custom_target(vorn_bench)
add_custom_target(vorn_fuzz)

# vorn_purpose(PURPOSE... TARGETS target...): the targets leave the default
# target and are built by the aggregate of each PURPOSE (tests, bench, fuzz).
function(vorn_purpose)
    cmake_parse_arguments(P "" "" "TARGETS" ${ARGN})
    if(NOT P_TARGETS OR NOT P_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "usage: vorn_purpose(PURPOSE... TARGETS target...)")
    endif()
    set_target_properties(${P_TARGETS} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    foreach(purpose ${P_UNPARSED_ARGUMENTS})
        if(NOT purpose MATCHES "^(tests|bench|fuzz)$")
            message(FATAL_ERROR "vorn_purpose: unknown purpose '${purpose}'")
        endif()
        add_dependencies(vorn_${purpose} ${P_TARGETS})
    endforeach()
endfunction()
