set(BOOT_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/handoff/bootfacts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/handoff/handoff.cpp
    ${CMAKE_CURRENT_LIST_DIR}/limine/requests.cpp)
set(BOOT_TEST_SOURCES
    ${CMAKE_SOURCE_DIR}/tests/boot/bootfacts_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/boot/loader_record_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/boot/limine_collect_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/boot/requests_test.cpp)

# The Limine identifiers, generated from the table at build time.
set(VORN_LIMINE_IDS_TABLE ${CMAKE_CURRENT_LIST_DIR}/limine/limine_ids.tsv)
add_custom_command(
    OUTPUT ${VORN_GEN}/limine_ids.hpp
    COMMAND ${CMAKE_COMMAND} -DIN=${VORN_LIMINE_IDS_TABLE} -DOUT=${VORN_GEN}/limine_ids.hpp
            -P ${CMAKE_SOURCE_DIR}/cmake/gen_limine_ids.cmake
    DEPENDS ${VORN_LIMINE_IDS_TABLE} ${CMAKE_SOURCE_DIR}/cmake/gen_limine_ids.cmake
            ${CMAKE_SOURCE_DIR}/cmake/write_if_changed.cmake
    COMMENT "Generating limine_ids.hpp")
add_custom_target(limine_ids DEPENDS ${VORN_GEN}/limine_ids.hpp)
list(APPEND VORN_GENERATED_DEPS limine_ids)

# The request objects must open the kernel's .data in image order; checked on
# the linked kernel, since only its linker script sorts them.
if(VORN_HOST_TESTS)
    add_test(NAME boot.request_layout
        COMMAND ${CMAKE_COMMAND} -DELF=$<TARGET_FILE:keltkrnl.elf> -DNM=${CMAKE_NM}
                -DREADELF=${CMAKE_READELF}
                -P ${CMAKE_SOURCE_DIR}/tests/boot/check_request_layout.cmake)
endif()
