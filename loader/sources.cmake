# The loader's logic: built into initvorn.efi and, unchanged, into the host
# tests and fuzzers.
set(LOADER_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/alloc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/errors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/firmware.cpp
    ${CMAKE_CURRENT_LIST_DIR}/handoff_fill.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kernel_image.cpp
    ${CMAKE_CURRENT_LIST_DIR}/main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/memmap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pagetables.cpp
    ${CMAKE_CURRENT_LIST_DIR}/serial.cpp)
# The PE entry point, only in the real program.
set(LOADER_TARGET_SOURCES ${CMAKE_CURRENT_LIST_DIR}/entry.cpp)
# Host tests against the fake firmware.
set(LOADER_TEST_SOURCES
    ${CMAKE_SOURCE_DIR}/tests/loader/fake_firmware.cpp
    ${CMAKE_SOURCE_DIR}/tests/loader/alloc_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/loader/boot_flow_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/loader/files_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/loader/handoff_fill_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/loader/kernel_image_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/loader/memmap_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/loader/pagetables_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/loader/serial_test.cpp)
