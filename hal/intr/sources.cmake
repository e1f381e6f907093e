# The local APIC and the clocks it is calibrated against (hal/time): portable
# logic for the kernel and the host tests, plus the one-line register and
# counter accesses that only run on the machine.
list(APPEND CPU_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/lapic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../time/pit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../time/tsc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../time/timer.cpp)
list(APPEND CPU_TARGET_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/lapic_regs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../time/rdtsc.cpp)
list(APPEND CPU_TEST_SOURCES
    ${CMAKE_SOURCE_DIR}/tests/time/pit_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/time/tsc_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/time/lapic_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/time/timer_test.cpp)
