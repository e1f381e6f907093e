set(BOOT_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/handoff/bootfacts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/handoff/handoff.cpp)
set(BOOT_TEST_SOURCES)
